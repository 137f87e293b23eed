// HeadlessRun: the tracker without a window (--headless): no X connection, no
// OpenGL, the same processing and OSC output at the frame source's rate.
// Layer: the tracker's front ends (src/app/).
//
// The loop is the window's without the drawing: update, then, when nothing
// new came, sleep on what the run waits on (TrackerRun), a signalfd for
// SIGINT and SIGTERM among it, until one of those signals ends the run. One
// descriptor more, no thread.
#pragma once

#include "tracker.h"
#include "trackerOptions.h"

// Sets `tracker` up with `options` (a frame source set before stays), runs
// it until SIGINT or SIGTERM, then ends it (TrackerRun::end) and puts the
// signal mask back. Returns the program's exit status: 0 after a
// signal, 1 when the signals cannot be taken.
int runHeadless(Tracker& tracker, const TrackerOptions& options);
