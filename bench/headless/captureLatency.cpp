// colortracker-capture-latency: how long after the camera took a frame the
// headless run (runHeadless, the real loop) has sent its blob over OSC: the
// tests' fake camera at FPS frames a second (PacedCamera), each frame
// stamped with the moment it was taken, the OSC output sending to a socket
// of this program's own. The ages are those the tracker feeds its
// /colortracker/stats with, one a frame; their median and maximum are
// printed beside the camera's frame period, in one line for `make bench`.
// Usage: colortracker-capture-latency FPS [SECONDS]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "CapturedOutput.h"
#include "PacedCamera.h"
#include "headlessRun.h"
#include "ofUniqueFd.h"

namespace {
// A UDP socket on the loopback that takes the datagrams and is never read
// (the kernel drops what its buffer cannot hold); its port, 0 on failure.
int boundPort(ofUniqueFd& socketFd) {
    socketFd.reset(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!socketFd.isValid() || bind(socketFd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(socketFd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}
} // namespace

int main(int argc, char** argv) {
    const int framesPerSecond = argc > 1 ? std::atoi(argv[1]) : 0;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5;
    if (framesPerSecond < 1 || framesPerSecond > 1000 || !(seconds > 0)) {
        std::fprintf(stderr, "usage: colortracker-capture-latency FPS [SECONDS]\n");
        return 2;
    }
    cv::setNumThreads(0);
    ofUniqueFd receiver;
    const int port = boundPort(receiver);
    if (port == 0) {
        std::fprintf(stderr, "colortracker-capture-latency: no loopback socket\n");
        return 1;
    }
    PacedRun run("colortracker-capture-latency");
    if (!run.prepare(framesPerSecond, seconds)) return 1;
    PacedCamera& camera = *run.camera;

    TrackerOptions options;
    options.osc = std::to_string(port);
    int status = 0;
    CapturedOutput::of([&] { status = runHeadless(run.tracker, options); });
    std::vector<double>& ages = camera.ages;
    if (status != 0 || ages.empty()) {
        std::fprintf(stderr, "colortracker-capture-latency: the run ended with %d after %zu frames\n", status,
                     ages.size());
        return 1;
    }
    const auto median = ages.begin() + static_cast<std::ptrdiff_t>(ages.size() / 2);
    std::nth_element(ages.begin(), median, ages.end());
    const double medianMs = *median * 1000, maxMs = *std::max_element(ages.begin(), ages.end()) * 1000;
    std::printf("capture-to-send latency, headless, fake camera at %d fps (frame period %.1f ms): p50 %.2f ms, max "
                "%.2f ms (%zu frames, %ld skipped)\n",
                framesPerSecond, camera.framePeriod() * 1000, medianMs, maxMs, ages.size(), camera.skipped);
    return 0;
}
