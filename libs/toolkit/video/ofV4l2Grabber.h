// ofV4l2Grabber: a camera through Video4Linux2: the state machine of a
// capture (idle, capturing, waiting, failed, unplugged), over the camera's
// parts: ofV4l2Enumerator (the inputs and the device list), ofV4l2Stream
// (format, buffers, streaming), ofV4l2Controls (the controls),
// ofCameraSettingsStore (the settings kept for each camera) and
// ofV4l2Recovery (when to look again, restart, agree again, and what to
// tell of it).
// Layer: video.
//
// initGrabber begins a start, which goes on at each update while a node
// opens: it prints the device list, opens the first capture input that
// works (or only the inputs of the node named in the constructor), asks for
// RGB24, else YUYV, else MJPEG at the requested size (another of them when
// it reaches a higher rate there) at the camera's fastest rate, or the
// fastest under setDesiredFrameRate's cap, applies the camera settings
// stored in the preferences, and says in one line what was agreed.
// update() never blocks: it drains the completed buffers, converts only
// the newest good one to RGB24 of exactly the requested size, and gives
// every buffer back to the driver.
//
// What goes wrong with real cameras, and what is done (the timing is
// ofV4l2Recovery's):
// - no camera could be started (none there yet, busy, failing): one line,
//   then the inputs are looked for again once a second, silently, and a
//   line says when one started; a camera another program holds (EBUSY) is
//   said to be busy, with the command that names the holder;
// - unplugged: released at once and looked for again (by its name and USB
//   bus position) once a second; when it returns, capture resumes with the
//   same size and settings;
// - no frame for two seconds while streaming (the driver lost the buffers,
//   or stalled): streaming is restarted, which gives every buffer back; a
//   restart that fails, or brings no frame in two seconds more, reopens the
//   camera as after an unplug;
// - DQBUF failing while poll says a frame is ready: the loop is woken by
//   time instead of by the descriptor, never spinning;
// - frames larger than the agreed format (MJPEG headers, YUYV bytes), or
//   uncompressed ones shorter than it: the format is agreed again, at most
//   every five seconds;
// - damaged frames: the first is reported with its reason, then at most one
//   line a minute counts them;
// - buffer timestamps that cannot be true: that frame is timed at its
//   delivery (ofV4l2FrameTimes), with one line the first time;
// - a camera slow to open (seconds, at a replug or on a slow hub): a start,
//   a look and a return are searches over the nodes that go on at each
//   update; each node is opened once per search by ofV4l2DeviceOpener,
//   whose descriptor wakes the loop when the open is done, and described,
//   and the descriptor of the node taken is the one the stream captures
//   on, so nothing waits on an open;
// - a stop asked for (ofStopRequested): no further device call until the
//   loop has taken it (ofV4l2StopAwareIo), so it waits on one ioctl at
//   most, and on no open: one under way is let go, and closed when it comes.
//
// The code by job: ofV4l2Grabber.cpp the frame pump, ofV4l2GrabberStart.cpp
// the start, unplug and return, ofV4l2GrabberControls.cpp the settings.
// All device access goes through an ofV4l2DeviceIo, so tests can put in a
// scripted camera. The one thread started is the opener's, which makes an
// open() alone; everything else runs inside the calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ofBaseCameraControls.h"
#include "ofBaseVideoGrabber.h"
#include "ofCameraSettingsStore.h"
#include "ofPreferences.h"
#include "ofV4l2Controls.h"
#include "ofV4l2DeviceIo.h"
#include "ofV4l2DeviceOpener.h"
#include "ofV4l2Enumerator.h"
#include "ofV4l2FrameConverter.h"
#include "ofV4l2FrameTimes.h"
#include "ofV4l2Recovery.h"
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

    // False when no camera was started and none is being opened (true
    // while one is: the start goes on at each update); unless the size or
    // the named node can never do, one is looked for again once a second.
    bool initGrabber(int width, int height) override;
    // The cap of the frame rate (see ofV4l2Stream::setRateCap), from the
    // next start on; a rate the camera cannot give takes the nearest slower
    // one, said once.
    void setDesiredFrameRate(int framesPerSecond) override { stream_.setRateCap(framesPerSecond); }
    void update() override;
    bool isFrameNew() const override { return frameNew_; }
    unsigned char* getPixels() override { return hasFrame_ ? pixels_.data() : nullptr; }
    // The newest frame's buffer timestamp, or its delivery when the
    // timestamp cannot be true.
    double getFrameTime() const override { return frameTime_; }
    // Since the newest frame's time, on the device I/O's clock.
    std::optional<double> getFrameAge() const override;
    // The completed buffers older than the newest good one at the last update.
    long getFramesSkipped() const override { return framesSkipped_; }
    int getWidth() const override { return requestedWidth_; }
    int getHeight() const override { return requestedHeight_; }
    void close() override;
    ofBaseCameraControls* getCameraControls() override { return this; }
    // The name of the camera opened last (its card), kept while it is unplugged.
    std::string getSourceName() const override { return camera_.card; }
    // While capturing: the device's descriptor (or, while DQBUF fails, the
    // next try) and the end of a silence; while a node opens: the opener's
    // descriptor; while no camera is there: the next look for one;
    // otherwise nothing comes without a call.
    bool nextWakeUp(ofWakeUp& wakeUp) const override;
    // A start, a look or a return is under way (waiting on a node's open).
    bool isOpening() const override { return search_.has_value(); }

    // --- The camera's settings (ofBaseCameraControls). Frames keep coming
    // through update() while the controls are changed.

    // True while a camera is held.
    bool isCameraOpen() const override { return stream_.isOpen(); }
    // The last start found a camera that another program holds, and no other.
    bool isCameraBusy() const override { return cameraBusy_; }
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
    // Applies the values (see ofV4l2Controls::apply).
    bool applyControls(const ofCameraControlValues& values) override;

private:
    // Waiting: no camera started yet, looked for once a second.
    // Unplugged: the camera in use went away (or had to be reopened).
    enum class State { idle, capturing, waiting, failed, unplugged };
    using Time = ofV4l2DeviceIo::Clock::time_point;

    // One pass over the nodes: each is opened (one open at a time, by the
    // opener) and described; then the inputs the goal offers are tried in
    // order, each on its node's descriptor from the description while it
    // lasts (an input that failed closed it; the next of that node opens
    // it again).
    struct Search {
        // Declared here, defaulted where the grabber is complete: clang
        // takes a nested class with member initialisers as not default
        // constructible inside its enclosing class (std::optional's emplace).
        Search();
        ofV4l2Enumerator::Goal goal;    // a start, or the camera in use returning
        bool report = false;            // a start's lines (a silent look has none)
        std::vector<std::string> nodes; // to describe
        ofV4l2Enumerator::Listing listing;
        bool listed = false;                                  // every node described, the listing told
        std::vector<std::pair<std::string, ofUniqueFd>> held; // descriptors of nodes with inputs to try
        std::size_t tried = 0;                                // inputs of the listing tried
        std::vector<std::string> busy;                        // nodes found busy
    };

    // Begins a search for `goal` and takes it as far as it goes now.
    void beginSearch(ofV4l2Enumerator::Goal goal, bool report);
    // Takes the search on until it waits on an open or ends.
    void advanceSearch();
    // What the open under way brought: a node's description, or the
    // descriptor of the input to try next.
    void takeOpened(ofV4l2DeviceOpener::Opened opened);
    // The listing is complete: told, and checked for what leaves nothing to try.
    void endListing();
    // Tries the next input on `node`, its node's descriptor (or why that
    // did not open).
    void tryNextInput(ofV4l2DeviceOpener::Opened node);
    // No input opened: said for a start, which then waits (or fails).
    void endSearchUnstarted();
    // The search's camera is capturing: its start or return is told.
    void endSearchStarted(const ofV4l2Input& input);
    // A start that ended: which nodes were busy, and the looks that follow.
    void endStart(bool started);
    // Takes `device` for `input` through the stream, set up for the requested size.
    ofResult<void> openInput(const ofV4l2Input& input, ofUniqueFd device, std::vector<std::string>& problems);
    void reportNoInputOpened();
    // The start line (the camera, the size, the format and the rate agreed)
    // and, the first time the cap could not be had, one line saying so.
    void reportStart();
    void lookForCameraToStart();
    void takeFrames();
    void takeFrameTime(const v4l2_buffer& buffer, Time now);
    std::optional<std::string> sizeMismatch(const ofV4l2Stream::Frame& frame) const;
    void agreeOnFormatAgain(Time now, const std::string& damage);
    void handleSilence(Time now);
    // Releases the camera and opens it again once a second, as after an
    // unplug; `told`: with a line saying why.
    void reopen(const std::string& reason, bool told = true);
    std::string damageOf(const ofV4l2Stream::Frame& frame) const;
    // One error line for a failed streaming step, or the unplug handling
    // when the device has gone (ENODEV).
    void reportStreamingError(const ofError& failure);
    void handleUnplug(const std::string& reason);
    void lookForReturningCamera();
    // `reportWhenNone`: say when none are stored; `reportSkipped`: name the
    // stored settings that this camera cannot take.
    bool applyStoredSettings(bool reportWhenNone, bool reportSkipped);
    ofV4l2Controls::Listing listCameraControls();
    void reportCutMenu(const ofCameraControl& control);

    std::string devicePath_;
    std::shared_ptr<ofV4l2DeviceIo> io_;
    ofV4l2Enumerator enumerator_;
    ofV4l2Stream stream_;
    ofV4l2Controls controls_;
    ofCameraSettingsStore settings_;
    ofV4l2Recovery recovery_;
    ofV4l2FrameTimes frameTimes_;
    ofV4l2DeviceOpener opener_;
    std::optional<Search> search_;

    State state_ = State::idle;
    int requestedWidth_ = 0, requestedHeight_ = 0;
    ofV4l2Input camera_;
    ofV4l2FrameConverter converter_;
    std::vector<unsigned char> pixels_;
    bool hasFrame_ = false;
    bool frameNew_ = false;
    double frameTime_ = 0;
    long framesSkipped_ = 0;
    bool cameraBusy_ = false;
    bool rateCapMissTold_ = false;
};
