// PacedCamera: see PacedCamera.h.
#include "PacedCamera.h"

#include <signal.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "V4l2GrabberFixture.h"

namespace {
const char* const cameraPath = "/dev/video0";

// The fake camera on the monotonic clock, which the buffer timestamps and
// the run loop's due times count on.
class MonotonicFake : public FakeV4l2Device {
public:
    Clock::time_point now() override { return Clock::now(); }
};

timeval toTimeval(double seconds) {
    timeval time{};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(time.tv_sec)) * 1e6);
    return time;
}
} // namespace

double secondsOf(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

PacedCamera::PacedCamera(int framesPerSecond, ofPreferences preferences)
    : fake_(std::make_shared<MonotonicFake>()), camera_("", std::move(preferences), fake_),
      frame_(makeFrame(V4L2_PIX_FMT_YUYV, width, height, greenish, reddish)), period_(1.0 / framesPerSecond) {
    FakeV4l2Device::Node& node = fake_->addNode(cameraPath);
    node.forcedWidth = width;
    node.forcedHeight = height;
    node.timePerFrame = {1, static_cast<std::uint32_t>(framesPerSecond)};
    ages.reserve(static_cast<size_t>(3600 * 120));
}

PacedCamera::~PacedCamera() {
    if (timer_ >= 0) ::close(timer_);
}

bool PacedCamera::initGrabber(int requestedWidth, int requestedHeight) {
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ < 0) return false;
    itimerspec schedule{};
    schedule.it_interval.tv_nsec = static_cast<long>(period_ * 1e9);
    clock_gettime(CLOCK_MONOTONIC, &firstDue_);
    firstDue_.tv_nsec += schedule.it_interval.tv_nsec;
    if (firstDue_.tv_nsec >= 1000000000L) {
        firstDue_.tv_sec += 1;
        firstDue_.tv_nsec -= 1000000000L;
    }
    schedule.it_value = firstDue_;
    timerfd_settime(timer_, TFD_TIMER_ABSTIME, &schedule, nullptr);
    return camera_.initGrabber(requestedWidth, requestedHeight);
}

void PacedCamera::update() {
    std::uint64_t expired = 0;
    if (::read(timer_, &expired, sizeof expired) == static_cast<ssize_t>(sizeof expired)) {
        const double first = static_cast<double>(firstDue_.tv_sec) + static_cast<double>(firstDue_.tv_nsec) * 1e-9;
        // Each frame that fell due, stamped with the end of its period.
        for (std::uint64_t k = expired > 4 ? expired - 4 : 0; k < expired; k++) {
            fake_->node(cameraPath).timestamp = toTimeval(first + static_cast<double>(periodsDone_ + k) * period_);
            fake_->completeFrame(cameraPath, frame_);
        }
        periodsDone_ += expired;
    }
    camera_.update();
    framesTaken += camera_.isFrameNew();
}

std::optional<double> PacedCamera::getFrameAge() const {
    const std::optional<double> age = camera_.getFrameAge();
    if (age && ages.size() < ages.capacity()) ages.push_back(*age);
    return age;
}

long PacedCamera::getFramesSkipped() const {
    const long count = camera_.getFramesSkipped();
    skipped += count;
    return count;
}

bool PacedCamera::nextWakeUp(ofWakeUp& wakeUp) const {
    wakeUp.fd = timer_;
    return true;
}

bool terminateAfter(double seconds) {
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
        std::perror("timer");
        return false;
    }
    return true;
}

bool PacedRun::prepare(int framesPerSecond, double seconds) {
    std::string error;
    if (!config.create(error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return false;
    }
    auto source = std::make_unique<PacedCamera>(framesPerSecond, ofPreferences("colortracker", config.path()));
    camera = source.get();
    tracker.setGrabber(std::move(source));
    return terminateAfter(seconds);
}
