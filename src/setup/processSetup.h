// processSetup: what the program makes sure of about its process before it
// does anything else.
// Layer: setting up the process (src/setup/).
//
// - Descriptors 0 to 2 are open: one that is closed at start (`colortracker
//   >&-`) is opened on /dev/null before any library's start-up code runs, so
//   that no file or connection opened later takes its number (the X
//   connection would, and log lines would go into it).
// - The stop signals (ofStopSignals: SIGINT, SIGTERM, SIGHUP) are blocked
//   from before any library's start-up code runs: one that comes before
//   the run takes them (TrackerRun) waits and ends the run at its first
//   pass. Only the dynamic loader's mapping and relocation of the 250
//   libraries comes before (about 55 ms of CPU on the build machine): a
//   signal then ends the process as it would any program. The program
//   starts no other program, which would inherit the mask.
// - SIGPIPE is ignored: when the reader of standard output has gone
//   (`colortracker | head -1`), writes to it fail quietly instead of ending
//   the program.
// - OpenCV's image reader refuses pictures above the file source's ceiling
//   from their header, before decoding (OPENCV_IO_MAX_IMAGE_WIDTH, _HEIGHT
//   and _PIXELS). OpenCV reads these with getenv once, when it is loaded,
//   before main, and the C library's own start puts back the environment
//   the process was given after anything the program could add to it
//   earlier. So the program's getenv (processSetup.cpp) answers them where
//   the environment lacks them; values the user set are kept. The program
//   is not executed again for them: its start is one start, it keeps its
//   name (/proc/PID/comm, what pgrep -x, ps -C and killall match)
//   throughout, and a stop at any moment after the signals are blocked is
//   the run's clean end.
#pragma once

// Call first in main.
void setUpProcess();
