// ofLoopWait: the run loop's sources and its sleep (see ofLoopWait.h). One
// poll() over the caller's descriptor and the sources' descriptors, with the
// time to the earliest due item (rounded up to whole milliseconds) as
// timeout.
// Layer: core.
#include "ofLoopWait.h"

#include <algorithm>
#include <chrono>
#include <cmath>

double ofSteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void ofEventLoop::add(ofLoopWaitSource& source) {
    sources_.push_back(&source);
    pollList_.reserve(sources_.size() + 1);
}

void ofEventLoop::remove(ofLoopWaitSource& source) {
    sources_.erase(std::remove(sources_.begin(), sources_.end(), &source), sources_.end());
}

bool ofEventLoop::nextPassIsDue() const {
    if (exitRequested_ || sources_.empty()) return true;
    ofWakeUp wakeUp;
    for (const ofLoopWaitSource* source : sources_)
        if (source->broughtNews() || !source->nextWakeUp(wakeUp)) return true;
    return false;
}

void ofEventLoop::sleep(int callerFd) {
    if (exitRequested_) return;
    pollList_.clear();
    if (callerFd >= 0) pollList_.push_back({callerFd, POLLIN, 0});
    double earliestDue = -1;
    for (const ofLoopWaitSource* source : sources_) {
        ofWakeUp wakeUp;
        if (!source->nextWakeUp(wakeUp)) return;
        if (wakeUp.fd >= 0) pollList_.push_back({wakeUp.fd, POLLIN, 0});
        if (wakeUp.dueSeconds >= 0 && (earliestDue < 0 || wakeUp.dueSeconds < earliestDue))
            earliestDue = wakeUp.dueSeconds;
    }
    int timeoutMs = -1;
    if (earliestDue >= 0) {
        const double wait = earliestDue - ofSteadySeconds();
        if (wait <= 0) return;
        timeoutMs = static_cast<int>(std::min(std::ceil(wait * 1000), 3600.0 * 1000));
    }
    ::poll(pollList_.data(), pollList_.size(), timeoutMs);
}

void ofEventLoop::exit(int status) {
    if (exitRequested_) return;
    exitRequested_ = true;
    exitStatus_ = status;
}
