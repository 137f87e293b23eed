// TrackerRun: see trackerRun.h. Layer: the tracker's front ends (src/app/).
#include "trackerRun.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

#include "ofStopRequest.h"

ofResult<void> TrackerRun::StopSignals::take() {
    const sigset_t stopping = ofStopSignals();
    // Blocking comes before signalfd: a signal that is not blocked takes its usual action instead
    // of waiting to be read. The old mask is saved for release().
    if (sigprocmask(SIG_BLOCK, &stopping, &previousMask_) != 0)
        return ofError::fromCode("cannot take SIGINT, SIGTERM and SIGHUP", -errno);
    // Set before signalfd can fail, so that the release() in start() puts the mask back in that
    // case too.
    masked_ = true;
    fd_ = ofUniqueFd(signalfd(-1, &stopping, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!fd_.isValid()) return ofError::fromCode("cannot take SIGINT, SIGTERM and SIGHUP", -errno);
    // A signal waiting on the descriptor is a stop the loop has yet to take:
    // a camera's start gives up before its next device call.
    ofSetStopCheck([fd = fd_.get()] {
        pollfd waiting{fd, POLLIN, 0};
        // With a timeout of 0 poll returns at once, and it leaves the signal unread for
        // received().
        return ::poll(&waiting, 1, 0) > 0;
    });
    return {};
}

void TrackerRun::StopSignals::release() {
    // The check holds the bare descriptor number, so it goes before the descriptor is closed. A
    // second release() finds nothing left to do.
    if (fd_.isValid()) ofSetStopCheck(nullptr);
    fd_.reset();
    if (masked_) sigprocmask(SIG_SETMASK, &previousMask_, nullptr);
    masked_ = false;
}

// Reads until the descriptor is empty, so SIGINT and SIGTERM together count as one stop, and no
// leftover keeps the descriptor readable.
bool TrackerRun::StopSignals::received() {
    if (!fd_.isValid()) return false;
    signalfd_siginfo info;
    bool any = false;
    while (::read(fd_.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info)) any = true;
    return any;
}

bool TrackerRun::StopSignals::nextWakeUp(ofWakeUp& wakeUp) const {
    wakeUp.fd = fd_.get();
    return true;
}

TrackerRun::TrackerRun(Tracker& tracker) : tracker_(tracker), page_(tracker) {}

TrackerRun::~TrackerRun() {
    // After a failed start() the list is empty, and only the signals are released.
    for (ofLoopWaitSource* source : waitedOn_) loop_.remove(*source);
    stopSignals_.release();
}

ofResult<void> TrackerRun::start(const TrackerOptions& options) {
    if (ofResult<void> taken = stopSignals_.take(); !taken) {
        stopSignals_.release();
        return taken;
    }
    waitedOn_.push_back(&stopSignals_);
    // Comes after take(), so that a stop signal can already interrupt a camera's start.
    tracker_.setup(options);
    page_.open(options);
    for (ofLoopWaitSource* source : tracker_.waitSources()) waitedOn_.push_back(source);
    waitedOn_.push_back(&page_.waitSource());
    for (ofLoopWaitSource* source : waitedOn_) loop_.add(*source);
    return {};
}

void TrackerRun::update() {
    if (stopSignals_.received()) {
        // The pass ends here, so no further frame is processed once a stop has come.
        loop_.exit(0);
        return;
    }
    tracker_.update();
    page_.update();
}

void TrackerRun::end() {
    if (ended_) return;
    ended_ = true;
    // The page works on the tracker, so it closes first.
    page_.close();
    tracker_.exit();
}
