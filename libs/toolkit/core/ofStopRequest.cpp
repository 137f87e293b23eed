// ofStopRequest: the one check (see ofStopRequest.h). Layer: core.
#include "ofStopRequest.h"

#include <utility>

namespace {
ofStopCheck& installedCheck() {
    static ofStopCheck check;
    return check;
}
} // namespace

void ofSetStopCheck(ofStopCheck check) { installedCheck() = std::move(check); }

bool ofStopRequested() { return installedCheck() && installedCheck()(); }
