// ofV4l2Grabber: a camera through Video4Linux2: the state machine of a
// capture (idle, capturing, failed, unplugged) and the hot-plug policy, over
// the camera's parts: ofV4l2Enumerator (the inputs and the device list),
// ofV4l2Stream (format, buffers, streaming), ofV4l2Controls (the controls)
// and ofCameraSettingsStore (the settings kept for each camera).
// Layer: video. Depends on: those parts, ofV4l2FrameConverter, core (log,
// fixed texts, preferences).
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
// settings.
//
// All device access goes through an ofV4l2DeviceIo, so tests can put in a
// scripted camera. No thread is started; everything runs inside the calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ofBaseCameraControls.h"
#include "ofBaseVideoGrabber.h"
#include "ofCameraSettingsStore.h"
#include "ofPreferences.h"
#include "ofV4l2Controls.h"
#include "ofV4l2DeviceIo.h"
#include "ofV4l2Enumerator.h"
#include "ofV4l2FrameConverter.h"
#include "ofV4l2Stream.h"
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
    bool isFrameNew() const override { return frameNew; }
    unsigned char* getPixels() override { return hasFrame ? pixels.data() : nullptr; }
    // The newest frame's buffer timestamp.
    double getFrameTime() const override { return frameTime; }
    int getWidth() const override { return requestedWidth; }
    int getHeight() const override { return requestedHeight; }
    void close() override;
    ofBaseCameraControls* getCameraControls() override { return this; }
    // While capturing: the device's descriptor; while unplugged: the next
    // look for the camera; otherwise nothing comes without a call.
    bool nextWakeUp(ofWakeUp& wakeUp) const override;

    // --- The camera's settings (ofBaseCameraControls). Frames keep coming
    // through update() while the controls are changed.

    // True while a camera is held (capturing or paused).
    bool isCameraOpen() const override { return stream.isOpen(); }
    // The integer, boolean, menu and button controls.
    std::vector<ofCameraControl> listControls() override;
    std::optional<ofCameraControl> getControl(std::uint32_t id) override;
    std::optional<std::int32_t> setControl(std::uint32_t id, std::int32_t value) override;
    // "ofVideoSettings-<card>-<input>": where this camera's settings are kept.
    std::string getSettingsKey() const;
    // Writes the current values of the kept controls under the key; stores
    // nothing when a value cannot be read.
    bool storeSettings() override;
    // Applies the stored values (see ofV4l2Controls::apply); done at every start.
    bool applyStoredSettings() override;
    // Stops and restarts streaming; no frames arrive while paused.
    bool pauseCapture();
    bool resumeCapture() override;

private:
    enum class State { Idle, Capturing, Failed, Unplugged };

    // Opens `input` through the stream, set up for the requested size.
    std::optional<ofV4l2Failure> openInput(const ofV4l2Input& input, std::vector<std::string>& problems);
    void reportNoInputOpened();
    void takeFrames();
    void reportBadFrame(const ofV4l2Stream::Frame& frame);
    // One error line for a failed streaming step, or the unplug handling
    // when the device has gone (ENODEV).
    void reportStreamingError(const ofV4l2Failure& failure);
    void handleUnplug(const std::string& reason);
    void lookForReturningCamera();
    bool applyStoredSettings(bool reportWhenNone);

    std::string devicePath;
    std::shared_ptr<ofV4l2DeviceIo> io;
    ofV4l2Enumerator enumerator;
    ofV4l2Stream stream;
    ofV4l2Controls controls;
    ofCameraSettingsStore settings;

    State state = State::Idle;
    int requestedWidth = 0, requestedHeight = 0;
    ofV4l2Input camera;
    ofV4l2FrameConverter converter;
    std::vector<unsigned char> pixels;
    bool hasFrame = false;
    bool frameNew = false;
    double frameTime = 0;
    bool dequeueErrorReported = false;
    bool badFrameReported = false;
    ofV4l2DeviceIo::Clock::time_point lastScan;
};
