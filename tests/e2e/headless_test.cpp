// The real program with --headless and no DISPLAY: it tracks a still
// picture from a file, sends the blob over OSC to a liblo receiver at the
// file's rate, and SIGTERM or SIGINT ends it with status 0.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ChildProcess.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "ReadFile.h"
#include "TempDirectory.h"
#include "tracker.h"

namespace {

using namespace std::chrono_literals;

// A patch of the initial green on a dim background, as the picture is shown
// (mirrored); the file holds the camera's side.
const cv::Rect patch(200, 40, 40, 30);

std::string writeSource(const TempDirectory& files) {
    cv::Mat shown(Tracker::defaultHeight, Tracker::defaultWidth, CV_8UC3, cv::Scalar(30, 40, 60));
    shown(patch).setTo(cv::Scalar(0, 255, 0));
    cv::Mat camera, bgr;
    cv::flip(shown, camera, 1);
    cv::cvtColor(camera, bgr, cv::COLOR_RGB2BGR);
    const std::string path = files.file("source.png");
    EXPECT_TRUE(cv::imwrite(path, bgr));
    return path;
}

class Headless : public ::testing::TestWithParam<int> {};

TEST_P(Headless, WithoutADisplayTracksAFileSendsOscAndASignalEndsItWithStatusZero) {
    const int signal = GetParam();
    TempDirectory files("colortracker-headless");
    std::string error;
    ASSERT_TRUE(files.create(error)) << error;
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());

    ChildProcess program;
    ChildProcess::Launch launch;
    launch.argv = {COLORTRACKER_BINARY, "--headless"};
    launch.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
    launch.setEnv = {{"TRACKER_SOURCE", writeSource(files)},
                     {"TRACKER_OSC", std::to_string(receiver.port())},
                     {"HOME", files.path()},
                     {"XDG_CONFIG_HOME", files.file("config")}};
    launch.stdoutPath = files.file("stdout.txt");
    launch.stderrPath = files.file("stderr.txt");
    ASSERT_TRUE(program.start(launch, error)) << error;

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
    ASSERT_GE(bundles.size(), 20u) << "stdout:\n"
                                   << readFile(files.file("stdout.txt")) << "stderr:\n"
                                   << readFile(files.file("stderr.txt"));
    const OscBundle& tracked = bundles[19];
    ASSERT_EQ(tracked.size(), 2u);
    const std::vector<double> blob = OscReceiver::numbersOf(tracked[0]);
    ASSERT_EQ(blob.size(), 8u) << tracked[0];
    EXPECT_NEAR(blob[1], (patch.x + (patch.width - 1) / 2.0) / Tracker::defaultWidth, 1e-4);
    EXPECT_NEAR(blob[2], (patch.y + (patch.height - 1) / 2.0) / Tracker::defaultHeight, 1e-4);
    EXPECT_TRUE(program.running());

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

    ASSERT_EQ(::kill(program.pid(), signal), 0);
    const auto status = program.waitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "still running 10 s after the signal";
    EXPECT_TRUE(status->succeeded()) << status->describe() << "\nstderr:\n" << readFile(files.file("stderr.txt"));
    EXPECT_EQ(readFile(files.file("stderr.txt")), "");

    // The last two bundles the signal sent: no cursor alive, and the blob lost,
    // so that no client keeps a cursor of a program that has ended.
    const std::vector<OscBundle> all = receiver.waitForBundles(bundles.size() + 1000, 500ms);
    ASSERT_GE(all.size(), 2u);
    const OscBundle& lastTuio = all[all.size() - 2];
    ASSERT_EQ(lastTuio.size(), 3u);
    EXPECT_EQ(lastTuio[1], "/tuio/2Dcur s alive");
    ASSERT_EQ(all.back().size(), 1u);
    EXPECT_EQ(all.back()[0].rfind("/colortracker/lost i ", 0), 0u) << all.back()[0];
}

INSTANTIATE_TEST_SUITE_P(Signals, Headless, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

} // namespace
