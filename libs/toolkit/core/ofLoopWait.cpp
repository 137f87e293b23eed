// ofLoopWait: the source list and the sleep (see ofLoopWait.h). One poll()
// over the window's connection and the sources' descriptors, with the time
// to the earliest due item (rounded up to whole milliseconds) as timeout.
// Layer: core.
#include "ofLoopWait.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {
std::vector<ofLoopWaitSource*>& sources() {
    static std::vector<ofLoopWaitSource*> all;
    return all;
}
std::vector<pollfd>& pollList() {
    static std::vector<pollfd> list;
    return list;
}
} // namespace

void ofAddLoopWaitSource(ofLoopWaitSource* source) {
    sources().push_back(source);
    pollList().reserve(sources().size() + 1);
}

void ofRemoveLoopWaitSource(ofLoopWaitSource* source) {
    auto& all = sources();
    all.erase(std::remove(all.begin(), all.end(), source), all.end());
}

double ofSteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool ofLoopMustRedraw() {
    if (sources().empty()) return true;
    ofWakeUp wakeUp;
    for (const ofLoopWaitSource* source : sources())
        if (source->broughtNews() || !source->nextWakeUp(wakeUp)) return true;
    return false;
}

void ofLoopSleep(int windowFd) {
    std::vector<pollfd>& list = pollList();
    list.clear();
    if (windowFd >= 0) list.push_back({windowFd, POLLIN, 0});
    double earliestDue = -1;
    for (const ofLoopWaitSource* source : sources()) {
        ofWakeUp wakeUp;
        if (!source->nextWakeUp(wakeUp)) return;
        if (wakeUp.fd >= 0) list.push_back({wakeUp.fd, POLLIN, 0});
        if (wakeUp.dueSeconds >= 0 && (earliestDue < 0 || wakeUp.dueSeconds < earliestDue))
            earliestDue = wakeUp.dueSeconds;
    }
    int timeoutMs = -1;
    if (earliestDue >= 0) {
        const double wait = earliestDue - ofSteadySeconds();
        if (wait <= 0) return;
        timeoutMs = static_cast<int>(std::min(std::ceil(wait * 1000), 3600.0 * 1000));
    }
    ::poll(list.data(), list.size(), timeoutMs);
}
