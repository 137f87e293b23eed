// ofStopRequest: whether the program has been asked to stop and the loop has
// not yet taken it up. Work that makes several slow calls in one pass (a
// camera's start, where each open can take seconds) asks between them and
// gives up, so that a stop waits on one such call at the most; the end
// itself runs after the loop took the stop, when this answers false again.
// Layer: core. Main thread only.
//
// The part that takes the stop signals sets the check (a look at its
// signal descriptor, say); without one nothing is ever asked to stop.
#pragma once

#include <functional>

using ofStopCheck = std::function<bool()>;

// `check` empty: none.
void ofSetStopCheck(ofStopCheck check);
bool ofStopRequested();
