// The real program with --headless and no DISPLAY: it tracks a still
// picture from a file, sends the blob over OSC to a liblo receiver at the
// file's rate, keeps its process name, and SIGTERM, SIGINT or SIGHUP ends it
// with status 0 and the end bundle, also one that comes while it starts.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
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

// The program on a picture file, sending to `receiver`.
class HeadlessProgram {
public:
    explicit HeadlessProgram(OscReceiver& receiver) : receiver_(receiver) {}

    ::testing::AssertionResult start() {
        std::string error;
        if (!files_.create(error)) return ::testing::AssertionFailure() << error;
        ChildProcess::Launch launch;
        launch.argv = {COLORTRACKER_BINARY, "--headless"};
        // The image limits unset: the program executes itself again to set them.
        launch.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "OPENCV_IO_MAX_IMAGE_WIDTH", "OPENCV_IO_MAX_IMAGE_HEIGHT",
                           "OPENCV_IO_MAX_IMAGE_PIXELS"};
        launch.setEnv = {{"TRACKER_SOURCE", writeSource(files_)},
                         {"TRACKER_OSC", std::to_string(receiver_.port())},
                         {"HOME", files_.path()},
                         {"XDG_CONFIG_HOME", files_.file("config")}};
        launch.stdoutPath = files_.file("stdout.txt");
        launch.stderrPath = files_.file("stderr.txt");
        if (!program_.start(launch, error)) return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess();
    }

    ChildProcess& process() { return program_; }
    std::string output() const {
        return "stdout:\n" + readFile(files_.file("stdout.txt")) + "stderr:\n" + readFile(files_.file("stderr.txt"));
    }

    // Sends `signal`; the program ends with status 0, nothing on standard
    // error, and its last two bundles are the end.
    void expectASignalEndsItCleanly(int signal) {
        ASSERT_EQ(::kill(program_.pid(), signal), 0);
        const auto status = program_.waitForExit(10s);
        ASSERT_TRUE(status.has_value()) << "still running 10 s after the signal";
        EXPECT_TRUE(status->succeeded()) << status->describe() << "\n" << output();
        EXPECT_EQ(readFile(files_.file("stderr.txt")), "");
        EXPECT_EQ(OscReceiver::whyNotEnded(receiver_.waitForBundles(1000000, 500ms)), "");
    }

private:
    OscReceiver& receiver_;
    TempDirectory files_{"colortracker-headless"};
    ChildProcess program_;
};

class Headless : public ::testing::TestWithParam<int> {};

TEST_P(Headless, WithoutADisplayTracksAFileSendsOscAndASignalEndsItWithStatusZero) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    HeadlessProgram program(receiver);
    ASSERT_TRUE(program.start());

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
    ASSERT_GE(bundles.size(), 20u) << program.output();
    const OscBundle& tracked = bundles[19];
    ASSERT_EQ(tracked.size(), 2u);
    const std::vector<double> blob = OscReceiver::numbersOf(tracked[0]);
    ASSERT_EQ(blob.size(), 8u) << tracked[0];
    EXPECT_NEAR(blob[1], (patch.x + (patch.width - 1) / 2.0) / Tracker::defaultWidth, 1e-4);
    EXPECT_NEAR(blob[2], (patch.y + (patch.height - 1) / 2.0) / Tracker::defaultHeight, 1e-4);
    EXPECT_TRUE(program.process().running());
    // Named as started, though executed again through /proc/self/exe: what
    // pgrep -x, ps -C and killall match.
    EXPECT_EQ(readFile("/proc/" + std::to_string(program.process().pid()) + "/comm"), "colortracker\n");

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

    program.expectASignalEndsItCleanly(GetParam());
}

// The signal comes once the program has executed itself again, while that
// second start loads, long before the run could set anything up: it waits
// and ends the run at its first pass.
TEST_P(Headless, ASignalWhileTheProgramStartsAgainEndsItOnceTheRunIsUp) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    HeadlessProgram program(receiver);
    ASSERT_TRUE(program.start());
    const std::string environment = "/proc/" + std::to_string(program.process().pid()) + "/environ";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (readFile(environment).find("OPENCV_IO_MAX_IMAGE_WIDTH=") == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "not executed again\n" << program.output();
        std::this_thread::sleep_for(1ms);
    }
    program.expectASignalEndsItCleanly(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, Headless, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string("SIG") + sigabbrev_np(info.param);
                         });

} // namespace
