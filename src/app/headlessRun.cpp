// HeadlessRun: see headlessRun.h. Layer: the tracker's front ends (src/app/).
#include "headlessRun.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "ofLog.h"
#include "ofLoopWait.h"
#include "ofResult.h"
#include "ofStopRequest.h"

namespace {

// SIGINT and SIGTERM as a descriptor the loop sleeps on. Blocks them from
// start() on; the old mask comes back at the end.
class StopSignals : private ofLoopWaitSource {
public:
    StopSignals() = default;
    ofResult<void> start() {
        sigset_t stopping;
        sigemptyset(&stopping);
        sigaddset(&stopping, SIGINT);
        sigaddset(&stopping, SIGTERM);
        if (sigprocmask(SIG_BLOCK, &stopping, &previousMask_) != 0)
            return ofError::fromCode("cannot take SIGINT and SIGTERM", -errno);
        masked_ = true;
        fd_ = signalfd(-1, &stopping, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd_ < 0) return ofError::fromCode("cannot take SIGINT and SIGTERM", -errno);
        ofAddLoopWaitSource(this);
        // A signal waiting on the descriptor is a stop the loop has yet to take.
        ofSetStopCheck([fd = fd_] {
            pollfd waiting{fd, POLLIN, 0};
            return ::poll(&waiting, 1, 0) > 0;
        });
        return {};
    }
    ~StopSignals() {
        if (fd_ >= 0) {
            ofSetStopCheck(nullptr);
            ofRemoveLoopWaitSource(this);
            ::close(fd_);
        }
        if (masked_) sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A signal came since the last call (taken from the descriptor).
    bool received() {
        signalfd_siginfo info;
        bool any = false;
        while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
        return any;
    }

private:
    bool broughtNews() const override { return false; }
    bool nextWakeUp(ofWakeUp& wakeUp) const override {
        wakeUp.fd = fd_;
        return true;
    }

    sigset_t previousMask_;
    bool masked_ = false;
    int fd_ = -1;
};

} // namespace

int runHeadless(Tracker& tracker, const TrackerOptions& options) {
    StopSignals stop;
    if (const ofResult<void> started = stop.start(); !started) {
        ofLogf(OF_LOG_ERROR, "headless: %s", started.error().reason.c_str());
        return 1;
    }
    tracker.setup(options);
    while (!stop.received()) {
        tracker.update();
        if (!ofLoopMustRedraw()) ofLoopSleep(-1);
    }
    tracker.exit();
    return 0;
}
