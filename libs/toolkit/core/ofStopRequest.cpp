// ofStopRequest: the one check (see ofStopRequest.h). Layer: core.
#include "ofStopRequest.h"

#include <utility>

namespace {
ofStopCheck& installedCheck() {
    static ofStopCheck check;
    return check;
}
bool takenUp = false;
} // namespace

sigset_t ofStopSignals() {
    sigset_t stopping;
    sigemptyset(&stopping);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal);
    return stopping;
}

void ofSetStopCheck(ofStopCheck check) {
    installedCheck() = std::move(check);
    takenUp = false;
}

bool ofStopRequested() { return !takenUp && installedCheck() && installedCheck()(); }

void ofStopTakenUp() { takenUp = true; }
