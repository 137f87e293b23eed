// colortracker-headless-share: the share of one core that the headless run
// (runHeadless, the real loop) takes with a camera delivering 30 frames a
// second: the tests' fake camera sending YUYV at 640 x 480 (PacedCamera).
// SIGTERM after SECONDS ends the run, as a user's would. Prints one line for
// `make bench`.
// Usage: colortracker-headless-share [SECONDS]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "CapturedOutput.h"
#include "PacedCamera.h"
#include "headlessRun.h"

namespace {
constexpr int framesPerSecond = 30;
} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: colortracker-headless-share [SECONDS]\n");
        return 2;
    }
    cv::setNumThreads(0);
    PacedRun run("colortracker-headless-share");
    if (!run.prepare(framesPerSecond, seconds)) return 1;
    const PacedCamera& camera = *run.camera;

    const double cpuBefore = secondsOf(CLOCK_PROCESS_CPUTIME_ID), wallBefore = secondsOf(CLOCK_MONOTONIC);
    int status = 0;
    // The device list and the log lines of the start stay out of the report.
    CapturedOutput::of([&] { status = runHeadless(run.tracker, TrackerOptions{}); });
    const double cpu = secondsOf(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore, wall = secondsOf(CLOCK_MONOTONIC) - wallBefore;
    if (status != 0 || camera.framesTaken == 0) {
        std::fprintf(stderr, "colortracker-headless-share: the run ended with %d after %ld frames\n", status,
                     camera.framesTaken);
        return 1;
    }
    std::printf("cpu share, headless with a 30 fps camera: %.3f core (%ld frames in %.1f s)\n", cpu / wall,
                camera.framesTaken, wall);
    return 0;
}
