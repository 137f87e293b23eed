// The real program with --headless and no DISPLAY: it tracks a still
// picture from a file, sends the blob over OSC to a liblo receiver at the
// file's rate, keeps its process name, and SIGTERM, SIGINT or SIGHUP ends it
// with status 0 and the end bundle, also one that comes while it starts.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AppUnderTest.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "ReadFile.h"
#include "tracker.h"

namespace {

using namespace std::chrono_literals;

// A patch of the initial green on a dim background, as the picture is shown
// (mirrored); the file holds the camera's side.
const cv::Rect patch(200, 40, 40, 30);

cv::Mat shownPicture() {
    cv::Mat shown(Tracker::defaultHeight, Tracker::defaultWidth, CV_8UC3, cv::Scalar(30, 40, 60));
    shown(patch).setTo(cv::Scalar(0, 255, 0));
    return shown;
}

// The program on a picture file, sending to `receiver`.
::testing::AssertionResult startHeadless(AppUnderTest& program, const OscReceiver& receiver) {
    AppUnderTest::Options options;
    options.headless = true;
    options.shownPicture = shownPicture();
    options.environment = {{"TRACKER_OSC", std::to_string(receiver.port())}};
    return program.start(options);
}

// Sends `signal`; the program ends with status 0, nothing on standard
// error, and its last two bundles are the end.
void expectASignalEndsItCleanly(AppUnderTest& program, OscReceiver& receiver, int signal) {
    ASSERT_TRUE(program.stopWithSignal(signal));
    EXPECT_EQ(program.standardError(), "");
    EXPECT_EQ(OscReceiver::whyNotEnded(receiver.waitForBundles(1000000, 500ms)), "");
}

class Headless : public ::testing::TestWithParam<int> {};

TEST_P(Headless, WithoutADisplayTracksAFileSendsOscAndASignalEndsItWithStatusZero) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    AppUnderTest program(COLORTRACKER_BINARY);
    ASSERT_TRUE(startHeadless(program, receiver));

    // Ten frames' bundles, the picture's blob in them; the figures of a
    // second (a slow start) may come among them.
    const auto frameBundles = [&](size_t count) {
        std::vector<OscBundle> received = receiver.waitForBundles(count, 30s);
        received.erase(std::remove_if(received.begin(), received.end(),
                                      [](const OscBundle& bundle) {
                                          return bundle.size() == 1 &&
                                                 bundle[0].rfind("/colortracker/stats ", 0) == 0;
                                      }),
                       received.end());
        return received;
    };
    std::vector<OscBundle> bundles = frameBundles(20);
    for (size_t count = 21; bundles.size() < 20 && count <= 25; count++) bundles = frameBundles(count);
    ASSERT_GE(bundles.size(), 20u) << program.failureContext();
    const OscBundle& tracked = bundles[19];
    ASSERT_EQ(tracked.size(), 2u);
    const std::vector<double> blob = OscReceiver::numbersOf(tracked[0]);
    ASSERT_EQ(blob.size(), 8u) << tracked[0];
    EXPECT_NEAR(blob[1], (patch.x + (patch.width - 1) / 2.0) / Tracker::defaultWidth, 1e-4);
    EXPECT_NEAR(blob[2], (patch.y + (patch.height - 1) / 2.0) / Tracker::defaultHeight, 1e-4);
    EXPECT_TRUE(program.running());
    // Named as started: what pgrep -x, ps -C and killall match.
    EXPECT_EQ(readFile("/proc/" + std::to_string(program.pid()) + "/comm"), "colortracker\n");

    // Once a second the figures of the second: the picture plays at 30
    // frames a second.
    std::vector<double> figures;
    const auto deadline = std::chrono::steady_clock::now() + scaledBound(5s);
    while (figures.empty() && std::chrono::steady_clock::now() < deadline) {
        const std::vector<OscBundle> received = receiver.waitForBundles(receiver.waitForBundles(0, {}).size() + 1, 1s);
        for (const OscBundle& bundle : received)
            if (bundle.size() == 1 && bundle[0].rfind("/colortracker/stats fffi ", 0) == 0) figures = OscReceiver::numbersOf(bundle[0]);
    }
    ASSERT_EQ(figures.size(), 4u);
    EXPECT_GT(figures[0], 0);
    EXPECT_LE(figures[0], 31);
    EXPECT_LE(figures[1], figures[2]);
    EXPECT_GE(figures[1], 0);

    expectASignalEndsItCleanly(program, receiver, GetParam());
}

// The line `field` of a /proc/PID/status text, after its name; empty without it.
std::string statusField(const std::string& status, const std::string& field) {
    const std::size_t at = status.find("\n" + field + ":\t");
    if (at == std::string::npos) return "";
    const std::size_t start = at + field.size() + 3;
    return status.substr(start, status.find('\n', start) - start);
}

bool stopSignalsBlocked(const std::string& status) {
    const std::string blocked = statusField(status, "SigBlk");
    if (blocked.empty()) return false;
    const unsigned long long mask = std::stoull(blocked, nullptr, 16);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        if ((mask >> (signal - 1) & 1) == 0) return false;
    return true;
}

// The signal comes as soon as the program can take one, while its libraries
// start, long before the run could set anything up: it waits and ends the
// run at its first pass. From its start to its end the program is one
// process under its own name (what pgrep -x, ps -C and killall match).
TEST_P(Headless, ASignalAsSoonAsItCanTakeOneEndsItOnceTheRunIsUpUnderItsOwnName) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    AppUnderTest program(COLORTRACKER_BINARY);
    ASSERT_TRUE(startHeadless(program, receiver));
    const std::string proc = "/proc/" + std::to_string(program.pid());
    std::set<std::string> names;
    const auto status = [&] {
        names.insert(readFile(proc + "/comm"));
        return readFile(proc + "/status");
    };
    ASSERT_TRUE(eventually([&] { return stopSignalsBlocked(status()); }, 10s, 0ms)) << program.failureContext();
    ASSERT_EQ(::kill(program.pid(), GetParam()), 0);
    // Ended: a zombie until it is waited for.
    ASSERT_TRUE(eventually([&] { return statusField(status(), "State").rfind("Z", 0) == 0; }, 30s, 1ms))
        << program.failureContext();
    EXPECT_EQ(names, std::set<std::string>{"colortracker\n"});
    expectASignalEndsItCleanly(program, receiver, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, Headless, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string("SIG") + sigabbrev_np(info.param);
                         });

} // namespace
