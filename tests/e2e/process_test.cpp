// The program in surroundings that break it when it is careless: started
// with standard output closed, writing into a pipe whose reader has gone,
// losing its X server (while it runs, and while it opens its window), and
// stopped by a signal (SIGTERM, SIGINT, SIGHUP) or the close button in its
// window.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AppUnderTest.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "ScreenModel.h"

namespace {

using namespace std::chrono_literals;

const cv::Mat greyPicture(240, 320, CV_8UC3, cv::Scalar::all(90));

// Key p with a file source logs a warning on standard output; afterwards the
// keys still reach the program and Escape ends it with status 0.
void expectStandardOutputWrittenThenTheProgramRunsOn(AppUnderTest& app) {
    ASSERT_TRUE(app.pressKeys({"p"}));
    const ScreenModel frame(greyPicture);
    ASSERT_TRUE(app.pressKeys({"f"}));
    EXPECT_TRUE(app.waitForScreen([&](const cv::Mat& client) {
        return frame.differences(client, {60, 255, 255, 6}, ScreenModel::View::camera, std::nullopt,
                                 cv::Rect(0, 240, 720, 140));
    }));
    EXPECT_TRUE(app.quitWithEscape());
}

TEST(ProcessSurroundings, StandardOutputClosedAtStart) {
    AppUnderTest app(COLORTRACKER_BINARY);
    AppUnderTest::Options options;
    options.shownPicture = greyPicture;
    options.stdoutFd = ChildProcess::Launch::closed;
    ASSERT_TRUE(app.start(options));
    expectStandardOutputWrittenThenTheProgramRunsOn(app);
    EXPECT_EQ(app.standardError(), "");
}

// `colortracker | head -1`, once head has ended.
TEST(ProcessSurroundings, StandardOutputAPipeWhoseReaderHasGone) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    ::close(pipeEnds[0]);
    AppUnderTest app(COLORTRACKER_BINARY);
    AppUnderTest::Options options;
    options.shownPicture = greyPicture;
    options.stdoutFd = pipeEnds[1];
    const ::testing::AssertionResult started = app.start(options);
    ::close(pipeEnds[1]);
    ASSERT_TRUE(started);
    expectStandardOutputWrittenThenTheProgramRunsOn(app);
    EXPECT_EQ(app.standardError(), "");
}

// The program with its window on the grey picture, sending to `receiver`.
::testing::AssertionResult startSending(AppUnderTest& app, OscReceiver& receiver) {
    AppUnderTest::Options options;
    options.shownPicture = greyPicture;
    options.environment["TRACKER_OSC"] = std::to_string(receiver.port());
    if (auto started = app.start(options); !started) return started;
    if (receiver.waitForBundles(4).size() < 4) return ::testing::AssertionFailure() << "nothing sent";
    return ::testing::AssertionSuccess();
}

// The X server goes away: one line, a status that says the program did not
// end as asked, and the receivers told of the end as on Escape.
TEST(ProcessSurroundings, TheXServerGoingAwayEndsTheProgramWithOneLineAndStatus1) {
    OscReceiver receiver;
    AppUnderTest app(COLORTRACKER_BINARY);
    ASSERT_TRUE(startSending(app, receiver));
    const std::string display = app.display();
    EXPECT_TRUE(app.loseDisplay());
    EXPECT_EQ(app.standardError(), "OF: OF_LOG_ERROR: lost the connection to the X display " + display + ", ending\n");
    EXPECT_EQ(OscReceiver::whyNotEnded(receiver.waitForBundles(1000000, 500ms)), "");
}

// The X server goes away while the program opens its window, at moments
// from its first connection to the server on: one line and status 1 each
// time (that the display cannot be opened, when the server went before it
// answered), never a crash in the GL library or another library's line.
TEST(ProcessSurroundings, TheXServerGoingAwayWhileTheWindowOpensIsOneLineAndStatus1) {
    for (const auto afterConnecting : {0ms, 50ms, 150ms, 300ms}) {
        SCOPED_TRACE("killed " + std::to_string(afterConnecting.count()) + " ms after the program connected");
        AppUnderTest app(COLORTRACKER_BINARY);
        AppUnderTest::Options options;
        options.shownPicture = greyPicture;
        options.waitForWindow = false;
        ASSERT_TRUE(app.start(options));
        const std::string descriptors = "/proc/" + std::to_string(app.pid()) + "/fd";
        const auto connected = [&] {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(descriptors, error))
                if (std::filesystem::read_symlink(entry.path(), error).string().rfind("socket:", 0) == 0) return true;
            return false;
        };
        ASSERT_TRUE(eventually([&] { return connected() || !app.running(); }, 10s, 1ms))
            << "never connected to its X server";
        ASSERT_TRUE(app.running()) << app.standardError();
        std::this_thread::sleep_for(afterConnecting);
        const std::string display = app.display();
        EXPECT_TRUE(app.loseDisplay());
        const std::string error = app.standardError();
        const std::string notOpened = "OF: OF_LOG_ERROR: cannot open the X display " + display + ": ";
        if (error.rfind(notOpened, 0) != 0) {
            EXPECT_EQ(error, "OF: OF_LOG_ERROR: lost the connection to the X display " + display + ", ending\n");
        }
        EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    }
}

// The window manager's close button, and a stop signal, end the window as
// Escape does: status 0, nothing said, the receivers told of the end.
TEST(ProcessSurroundings, TheCloseButtonEndsTheWindowAsEscapeDoes) {
    OscReceiver receiver;
    AppUnderTest app(COLORTRACKER_BINARY);
    ASSERT_TRUE(startSending(app, receiver));
    EXPECT_TRUE(app.closeWindow());
    EXPECT_EQ(app.standardError(), "");
    EXPECT_EQ(OscReceiver::whyNotEnded(receiver.waitForBundles(1000000, 500ms)), "");
}

class WindowSignals : public ::testing::TestWithParam<int> {};

TEST_P(WindowSignals, ASignalEndsTheWindowAsEscapeDoes) {
    OscReceiver receiver;
    AppUnderTest app(COLORTRACKER_BINARY);
    ASSERT_TRUE(startSending(app, receiver));
    EXPECT_TRUE(app.stopWithSignal(GetParam()));
    EXPECT_EQ(app.standardError(), "");
    EXPECT_EQ(OscReceiver::whyNotEnded(receiver.waitForBundles(1000000, 500ms)), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string("SIG") + sigabbrev_np(info.param); });

} // namespace
