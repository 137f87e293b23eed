// processSetup: what the program makes sure of about its process before it
// does anything else.
// Layer: setting up the process (src/setup/).
//
// - Descriptors 0 to 2 are open: one that is closed at start (`colortracker
//   >&-`) is opened on /dev/null before any library's start-up code runs, so
//   that no file or connection opened later takes its number (the X
//   connection would, and log lines would go into it).
// - The stop signals (ofStopSignals: SIGINT, SIGTERM, SIGHUP) are blocked
//   from before any library's start-up code runs, and stay blocked across
//   the execution below (the mask survives it): one that comes before the
//   run takes them (TrackerRun) waits and ends the run at its first pass.
//   The program starts no other program, which would inherit the mask.
// - SIGPIPE is ignored: when the reader of standard output has gone
//   (`colortracker | head -1`), writes to it fail quietly instead of ending
//   the program.
// - OpenCV's image reader refuses pictures above the file source's ceiling
//   from their header, before decoding (OPENCV_IO_MAX_IMAGE_WIDTH, _HEIGHT
//   and _PIXELS). OpenCV reads these once, when it is loaded, so when one is
//   missing from the environment the program executes itself again
//   (/proc/self/exe) with them set: once, since they are set then. Values
//   the user set are kept. Cost: one more start of the executable, measured
//   in docs/reliability.md.
// - The process keeps its name (/proc/PID/comm, what pgrep -x, ps -C and
//   killall match): the last part of argv[0], not the "exe" of the path it
//   was executed again through.
#pragma once

// Call first in main, with main's arguments. Returns only in the process
// that goes on (the one executed again, or this one when that failed).
void setUpProcess(char* argv[]);
