// HeadlessRun: see HeadlessRun.h. Layer: the tracker (src/).
#include "HeadlessRun.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ofLog.h"
#include "ofLoopWait.h"

namespace {

// SIGINT and SIGTERM as a descriptor the loop sleeps on. Blocks them while
// it lives; the old mask comes back at the end.
class StopSignals : private ofLoopWaitSource {
public:
    StopSignals() {
        sigemptyset(&stopping_);
        sigaddset(&stopping_, SIGINT);
        sigaddset(&stopping_, SIGTERM);
        if (sigprocmask(SIG_BLOCK, &stopping_, &previousMask_) != 0) {
            error_ = errno;
            return;
        }
        masked_ = true;
        fd_ = signalfd(-1, &stopping_, SFD_NONBLOCK | SFD_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        ofAddLoopWaitSource(this);
    }
    ~StopSignals() {
        if (fd_ >= 0) {
            ofRemoveLoopWaitSource(this);
            ::close(fd_);
        }
        if (masked_) sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // 0, or the errno of the step that failed.
    int failure() const { return error_; }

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

    sigset_t stopping_;
    sigset_t previousMask_;
    bool masked_ = false;
    int fd_ = -1;
    int error_ = 0;
};

} // namespace

int runHeadless(Tracker& tracker, const TrackerOptions& options) {
    StopSignals stop;
    if (stop.failure() != 0) {
        ofLogf(OF_LOG_ERROR, "headless: cannot take SIGINT and SIGTERM: %s", std::strerror(stop.failure()));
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
