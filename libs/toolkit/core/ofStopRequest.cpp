// ofStopRequest: the one check (see ofStopRequest.h). Layer: core.
#include "ofStopRequest.h"

#include <utility>

namespace {
ofStopCheck& installedCheck() {
    static ofStopCheck check;
    return check;
}
} // namespace

sigset_t ofStopSignals() {
    sigset_t stopping;
    sigemptyset(&stopping);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopping, signal);
    return stopping;
}

void ofSetStopCheck(ofStopCheck check) { installedCheck() = std::move(check); }

bool ofStopRequested() { return installedCheck() && installedCheck()(); }
