// The program in surroundings that break it when it is careless: started
// with standard output closed, writing into a pipe whose reader has gone, and
// losing its X server.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AppUnderTest.h"
#include "ScreenModel.h"

namespace {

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
    const bool started = app.start(options);
    ::close(pipeEnds[1]);
    ASSERT_TRUE(started);
    expectStandardOutputWrittenThenTheProgramRunsOn(app);
    EXPECT_EQ(app.standardError(), "");
}

// The X server goes away: one line, and a status that says the program did
// not end as asked.
TEST(ProcessSurroundings, TheXServerGoingAwayEndsTheProgramWithOneLineAndStatus1) {
    AppUnderTest app(COLORTRACKER_BINARY);
    AppUnderTest::Options options;
    options.shownPicture = greyPicture;
    ASSERT_TRUE(app.start(options));
    const std::string display = app.display();
    EXPECT_TRUE(app.loseDisplay());
    EXPECT_EQ(app.standardError(), "OF: OF_LOG_ERROR: lost the connection to the X display " + display + ", ending\n");
}

} // namespace
