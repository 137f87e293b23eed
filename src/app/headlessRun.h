// HeadlessRun: the tracker without a window (--headless): no X connection, no
// OpenGL, the same processing and OSC output at the frame source's rate.
// Layer: the tracker's front ends (src/app/).
//
// The loop is the window's without the drawing: update, then, when nothing
// new came, sleep on every registered ofLoopWaitSource (the camera's
// descriptor, a file's next due frame) and on a signalfd for SIGINT and
// SIGTERM, which end the run. Both signals are blocked for the whole run, so
// one that comes during set-up ends it at the first pass; until the loop
// takes it, it is the stop that ofStopRequested tells (a camera's start gives
// up before its next device call). One descriptor more, no thread.
#pragma once

#include "tracker.h"
#include "trackerOptions.h"

// Sets `tracker` up with `options` (a frame source set in its grabber before
// stays), runs it until SIGINT or SIGTERM, then ends it (Tracker::exit) and
// puts the signal mask back. Returns the program's exit status: 0 after a
// signal, 1 when the signals cannot be taken.
int runHeadless(Tracker& tracker, const TrackerOptions& options);
