// PacedCamera: the V4L2 grabber over the tests' fake camera (FakeV4l2Device)
// sending YUYV at 640 x 480, as UVC webcams do, one frame each time a
// timerfd runs out, `framesPerSecond` times a second; the run loop wakes on
// the timer's descriptor as it would on a camera's. The fake's clock is the
// monotonic one and each frame is stamped with the moment its period ended,
// as a driver stamps a frame when its capture is done: the grabber's frame
// ages are the true ones. Frames that fell due while the loop was busy are
// all delivered (up to the driver's four buffers), as a camera's would be.
// Also: a stop asked for by SIGTERM after a number of seconds, as a user's
// would be, and the monotonic and CPU clocks in seconds.
// For the bench's in-process runs (colortracker-headless-share,
// colortracker-capture-latency).
#pragma once

#include <time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "FakeV4l2Device.h"
#include "TempDirectory.h"
#include "ofBaseVideoGrabber.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"
#include "tracker.h"

class PacedCamera : public ofBaseVideoGrabber {
public:
    static constexpr int width = 640, height = 480;

    PacedCamera(int framesPerSecond, ofPreferences preferences);
    ~PacedCamera() override;
    PacedCamera(const PacedCamera&) = delete;
    PacedCamera& operator=(const PacedCamera&) = delete;

    bool initGrabber(int width, int height) override;
    void update() override;
    bool isFrameNew() const override { return camera_.isFrameNew(); }
    unsigned char* getPixels() override { return camera_.getPixels(); }
    double getFrameTime() const override { return camera_.getFrameTime(); }
    // The grabber's, each answer kept in `ages` (the tracker asks once a
    // frame, right after sending it).
    std::optional<double> getFrameAge() const override;
    // The grabber's, summed in `skipped`.
    long getFramesSkipped() const override;
    int getWidth() const override { return camera_.getWidth(); }
    int getHeight() const override { return camera_.getHeight(); }
    void close() override { camera_.close(); }
    bool nextWakeUp(ofWakeUp& wakeUp) const override;

    double framePeriod() const { return period_; }
    long framesTaken = 0;
    // Room for an hour at 120 frames a second is made at the start.
    mutable std::vector<double> ages;
    mutable long skipped = 0;

private:
    std::shared_ptr<FakeV4l2Device> fake_;
    ofV4l2Grabber camera_;
    std::vector<unsigned char> frame_;
    double period_;
    timespec firstDue_{};
    std::uint64_t periodsDone_ = 0;
    int timer_ = -1;
};

// Seconds on `clock` (CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID).
double secondsOf(clockid_t clock);
// Blocks SIGTERM (a signal the run takes, TrackerRun) and has it sent after
// `seconds`; false, with the reason on stderr, when it cannot.
bool terminateAfter(double seconds);

// A tracker on a paced camera whose settings are kept in a folder of the
// run's own, to be ended by SIGTERM.
struct PacedRun {
    explicit PacedRun(const char* program) : program(program), config(program) {}
    // Sets it up for `seconds` at `framesPerSecond`; false, with the reason
    // on stderr, when it cannot run.
    bool prepare(int framesPerSecond, double seconds);

    const char* program;
    TempDirectory config;
    Tracker tracker;
    PacedCamera* camera = nullptr; // owned by the tracker
};
