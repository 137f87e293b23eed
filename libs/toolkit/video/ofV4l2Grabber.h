// ofV4l2Grabber: a camera through Video4Linux2, memory-mapped streaming.
//
// initGrabber prints the device list, opens the first capture input that
// works (or only the inputs of the node named in the constructor), asks for
// RGB24, else YUYV, else MJPEG at the requested size, and applies the camera
// settings stored in the preferences. update() never blocks: it drains the
// completed buffers, converts only the newest good one to RGB24 of exactly
// the requested size, and gives every buffer back to the driver; the first
// bad frame of a run gets one warning. A camera that is unplugged is released
// at once and looked for again (by its name and USB bus position) at most
// once a second; when it returns, capture resumes with the same size and
// settings. Lists that a broken driver never ends are cut short.
//
// All device access goes through an ofV4l2DeviceIo, so tests can put in a
// scripted camera. No thread is started; everything runs inside the calls.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ofBaseCameraControls.h"
#include "ofBaseVideoGrabber.h"
#include "ofCameraControl.h"
#include "ofPreferences.h"
#include "ofV4l2DeviceIo.h"
#include "ofV4l2FrameConverter.h"
#include "ofV4l2SystemIo.h"

class ofV4l2Grabber : public ofBaseVideoGrabber, public ofBaseCameraControls {
public:
    // `devicePath` empty: the first input that opens, over all nodes;
    // else only that node (/dev/videoN). Camera settings are kept in
    // `preferences`. Touches no device.
    ofV4l2Grabber(std::string devicePath, ofPreferences preferences,
                  std::shared_ptr<ofV4l2DeviceIo> io = std::make_shared<ofV4l2SystemIo>());
    ~ofV4l2Grabber() override;
    ofV4l2Grabber(const ofV4l2Grabber&) = delete;
    ofV4l2Grabber& operator=(const ofV4l2Grabber&) = delete;

    bool initGrabber(int width, int height) override;
    void update() override;
    bool isFrameNew() const override;
    unsigned char* getPixels() override;
    int getWidth() const override;
    int getHeight() const override;
    void close() override;
    ofBaseCameraControls* getCameraControls() override { return this; }

    // --- The camera's settings (ofBaseCameraControls). Frames keep coming
    // through update() while the controls are changed.

    // True while a camera is held (capturing or paused).
    bool isCameraOpen() const override;
    // The integer, boolean, menu and button controls.
    std::vector<ofCameraControl> listControls() override;
    std::optional<ofCameraControl> getControl(std::uint32_t id) override;
    std::optional<std::int32_t> setControl(std::uint32_t id, std::int32_t value) override;
    // "ofVideoSettings-<card>-<input>": where this camera's settings are kept.
    std::string getSettingsKey() const;
    // Writes the current values of the writable controls under the key;
    // stores nothing when a value cannot be read.
    bool storeSettings() override;
    // Applies the stored values (automatic modes first); done at every start.
    bool applyStoredSettings() override;
    // Stops and restarts streaming (VIDIOC_STREAMOFF / STREAMON); no frames
    // arrive while paused.
    bool pauseCapture();
    bool resumeCapture() override;

private:
    enum class State { Idle, Capturing, Failed, Unplugged };

    // One capture input of one node, as found when listing.
    struct Input {
        std::string path;
        std::string card;
        std::string bus;
        std::uint32_t index = 0;
        std::string name;
    };
    // What QUERYCAP and ENUMINPUT tell about one node.
    struct NodeInfo {
        bool canCapture = false;
        std::string card;
        std::string bus;
        std::vector<std::string> inputNames;
        bool inputListEndless = false; // cut at a limit
    };
    struct MappedBuffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    NodeInfo probeNode(const std::string& path);
    // Opens, configures and starts streaming; on failure releases everything
    // and returns the failed step with strerror. `problems` collects the
    // steps that failed without preventing capture.
    bool openInput(const Input& input, std::string& failure, std::vector<std::string>& problems);
    void releaseDevice(bool deviceGone);
    bool queueAllBuffers();
    void reportNoInputOpened();

    void takeFrames();
    void handleUnplug(const std::string& reason);
    void lookForReturningCamera();
    bool applyStoredSettings(bool reportWhenNone);

    // The control `query` describes, with its menu and current value; a
    // failed value read leaves the default and its errno in `readError`
    // (when that is still 0).
    std::optional<ofCameraControl> describeControl(const v4l2_queryctrl& query, int* readError = nullptr);
    // All controls; false with errno set when the list broke off or a value
    // could not be read.
    bool queryControls(std::vector<ofCameraControl>& controls);
    bool readControl(std::uint32_t id, std::int32_t& value);
    bool requeue(const v4l2_buffer& buffer);
    void reportBadFrame(const v4l2_buffer& buffer, std::size_t used);
    // One error line for a failed streaming step, or the unplug handling
    // when the device has gone (ENODEV).
    void reportStreamingError(const std::string& step);

    std::string devicePath;
    std::shared_ptr<ofV4l2DeviceIo> io;
    ofPreferences preferences;

    State state = State::Idle;
    int requestedWidth = 0, requestedHeight = 0;
    Input camera;
    int fd = -1;
    std::vector<MappedBuffer> buffers;
    bool streaming = false;
    bool paused = false;
    std::vector<v4l2_buffer> dequeued; // capacity: one per buffer, reused
    ofV4l2FrameConverter converter;
    std::vector<unsigned char> pixels;
    bool hasFrame = false;
    bool frameNew = false;
    bool dequeueErrorReported = false;
    bool badFrameReported = false;
    ofV4l2DeviceIo::Clock::time_point lastScan;
};
