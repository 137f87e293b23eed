// colortracker-headless-share: the share of one core that the headless run
// (runHeadless, the real loop) takes with a camera delivering 30 frames a
// second: the tests' fake camera (FakeV4l2Device) sending YUYV at 640 x 480,
// as UVC webcams do, paced by a timerfd that the loop sleeps on as it would
// on a camera's descriptor. SIGTERM after SECONDS ends the run, as a user's
// would. Prints one line for `make bench`.
// Usage: colortracker-headless-share [SECONDS]
#include <signal.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "TempDirectory.h"
#include "V4l2GrabberFixture.h"
#include "headlessRun.h"
#include "tracker.h"

namespace {

const char* const cameraPath = "/dev/video0";
constexpr int cameraWidth = 640, cameraHeight = 480, framesPerSecond = 30;

// The V4L2 grabber over the fake camera, which completes a frame each time
// the timer has run out; the loop wakes on the timer's descriptor.
class PacedCamera : public ofBaseVideoGrabber {
public:
    PacedCamera(std::shared_ptr<FakeV4l2Device> fake, ofPreferences preferences)
        : fake_(fake), camera_("", std::move(preferences), fake),
          frame_(makeFrame(V4L2_PIX_FMT_YUYV, cameraWidth, cameraHeight, greenish, reddish)) {}
    ~PacedCamera() override {
        if (timer_ >= 0) ::close(timer_);
    }

    bool initGrabber(int width, int height) override {
        timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        itimerspec period{};
        period.it_interval.tv_nsec = 1000000000L / framesPerSecond;
        period.it_value = period.it_interval;
        timerfd_settime(timer_, 0, &period, nullptr);
        return timer_ >= 0 && camera_.initGrabber(width, height);
    }
    void update() override {
        std::uint64_t expired = 0;
        if (::read(timer_, &expired, sizeof expired) == static_cast<ssize_t>(sizeof expired))
            fake_->completeFrame(cameraPath, frame_);
        camera_.update();
        framesTaken += camera_.isFrameNew();
    }
    bool isFrameNew() const override { return camera_.isFrameNew(); }
    unsigned char* getPixels() override { return camera_.getPixels(); }
    double getFrameTime() const override { return camera_.getFrameTime(); }
    int getWidth() const override { return camera_.getWidth(); }
    int getHeight() const override { return camera_.getHeight(); }
    void close() override { camera_.close(); }
    bool nextWakeUp(ofWakeUp& wakeUp) const override {
        wakeUp.fd = timer_;
        return true;
    }

    long framesTaken = 0;

private:
    std::shared_ptr<FakeV4l2Device> fake_;
    ofV4l2Grabber camera_;
    std::vector<unsigned char> frame_;
    int timer_ = -1;
};

double secondsOf(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: colortracker-headless-share [SECONDS]\n");
        return 2;
    }
    cv::setNumThreads(0);
    TempDirectory config("colortracker-headless-share");
    std::string error;
    if (!config.create(error)) {
        std::fprintf(stderr, "colortracker-headless-share: %s\n", error.c_str());
        return 1;
    }
    auto fake = std::make_shared<FakeV4l2Device>();
    FakeV4l2Device::Node& node = fake->addNode(cameraPath);
    node.forcedWidth = cameraWidth;
    node.forcedHeight = cameraHeight;
    Tracker tracker;
    auto source = std::make_unique<PacedCamera>(fake, ofPreferences("colortracker", config.path()));
    PacedCamera& camera = *source;
    tracker.setGrabber(std::move(source));

    // SIGTERM after `seconds`, held until the run takes it.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigprocmask(SIG_BLOCK, &terminate, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGTERM;
    timer_t stop;
    itimerspec at{};
    at.it_value.tv_sec = static_cast<time_t>(seconds);
    at.it_value.tv_nsec = static_cast<long>((seconds - static_cast<double>(at.it_value.tv_sec)) * 1e9);
    if (timer_create(CLOCK_MONOTONIC, &event, &stop) != 0 || timer_settime(stop, 0, &at, nullptr) != 0) {
        std::perror("colortracker-headless-share: timer");
        return 1;
    }

    const double cpuBefore = secondsOf(CLOCK_PROCESS_CPUTIME_ID), wallBefore = secondsOf(CLOCK_MONOTONIC);
    int status = 0;
    // The device list and the log lines of the start stay out of the report.
    CapturedOutput::of([&] { status = runHeadless(tracker, TrackerOptions{}); });
    const double cpu = secondsOf(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore, wall = secondsOf(CLOCK_MONOTONIC) - wallBefore;
    if (status != 0 || camera.framesTaken == 0) {
        std::fprintf(stderr, "colortracker-headless-share: the run ended with %d after %ld frames\n", status,
                     camera.framesTaken);
        return 1;
    }
    std::printf("cpu share, headless with a 30 fps camera: %.3f core (%ld frames in %.1f s)\n", cpu / wall,
                camera.framesTaken, wall);
    return 0;
}
