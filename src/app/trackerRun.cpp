// TrackerRun: see trackerRun.h. Layer: the tracker's front ends (src/app/).
#include "trackerRun.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "ofStopRequest.h"

namespace {
sigset_t stopSignalSet() {
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    return stopping;
}
} // namespace

ofResult<void> TrackerRun::StopSignals::take() {
    const sigset_t stopping = stopSignalSet();
    if (sigprocmask(SIG_BLOCK, &stopping, &previousMask_) != 0)
        return ofError::fromCode("cannot take SIGINT and SIGTERM", -errno);
    masked_ = true;
    fd_ = signalfd(-1, &stopping, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) return ofError::fromCode("cannot take SIGINT and SIGTERM", -errno);
    // A signal waiting on the descriptor is a stop the loop has yet to take:
    // a camera's start gives up before its next device call.
    ofSetStopCheck([fd = fd_] {
        pollfd waiting{fd, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    });
    return {};
}

void TrackerRun::StopSignals::release() {
    if (fd_ >= 0) {
        ofSetStopCheck(nullptr);
        ::close(fd_);
    }
    fd_ = -1;
    if (masked_) sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    masked_ = false;
}

bool TrackerRun::StopSignals::received() {
    if (fd_ < 0) return false;
    signalfd_siginfo info;
    bool any = false;
    while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
    return any;
}

bool TrackerRun::StopSignals::nextWakeUp(ofWakeUp& wakeUp) const {
    wakeUp.fd = fd_;
    return true;
}

TrackerRun::TrackerRun(Tracker& tracker, Signals signals) : tracker_(tracker), signals_(signals) {}

TrackerRun::~TrackerRun() {
    for (ofLoopWaitSource* source : waitedOn_) ofRemoveLoopWaitSource(source);
    stopSignals_.release();
}

ofResult<void> TrackerRun::start(const TrackerOptions& options) {
    if (signals_ == Signals::taken) {
        if (ofResult<void> taken = stopSignals_.take(); !taken) {
            stopSignals_.release();
            return taken;
        }
        waitedOn_.push_back(&stopSignals_);
    }
    tracker_.setup(options);
    for (ofLoopWaitSource* source : tracker_.waitSources()) waitedOn_.push_back(source);
    for (ofLoopWaitSource* source : waitedOn_) ofAddLoopWaitSource(source);
    return {};
}

bool TrackerRun::stopRequested() { return stopSignals_.received(); }

void TrackerRun::end() {
    if (ended_) return;
    ended_ = true;
    tracker_.exit();
}
