// The program as a whole: its window, its command line, its output and its
// end by Escape, with a still picture as the frame source and with none.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AppUnderTest.h"
#include "ScreenModel.h"

namespace {

const std::string setPixelFormatWarning = "OF: OF_LOG_WARNING: ofBaseVideoGrabber::setPixelFormat not implemented";
const std::string hyphens(37, '-');

std::vector<std::string> programLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

long countOf(const std::vector<std::string>& lines, const std::string& wanted) {
    return std::count(lines.begin(), lines.end(), wanted);
}

class WindowTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WindowTest, OpensEmptyTitled720x380WindowRunsAndEndsCleanlyOnEscape) {
    const ScreenModel model(cv::Mat(240, 320, CV_8UC3, cv::Scalar(30, 60, 200)));

    AppUnderTest app(COLORTRACKER_BINARY);
    // start() finds the window on the test's own display by its size.
    ASSERT_TRUE(app.start({model.shown(), GetParam(), {}}));

    cv::Size size;
    ASSERT_TRUE(app.windowSize(size));
    EXPECT_EQ(size, cv::Size(720, 380));
    std::string title, windowClass;
    ASSERT_TRUE(app.windowProperty("WM_NAME", title));
    EXPECT_EQ(title, "WM_NAME(STRING) = ");
    // The class the menu entry's StartupWMClass names.
    ASSERT_TRUE(app.windowProperty("WM_CLASS", windowClass));
    EXPECT_EQ(windowClass, "WM_CLASS(STRING) = \"colortracker\", \"colortracker\"");

    // It shows the source's picture and stays up while screenshots are taken.
    for (int shot = 0; shot < 3; ++shot)
        ASSERT_TRUE(app.waitForScreen([&model](const cv::Mat& client) {
            return model.differences(client, {60, 255, 255}, ScreenModel::View::camera, std::nullopt);
        }));
    EXPECT_TRUE(app.running());

    EXPECT_TRUE(app.quitWithEscape());
    EXPECT_EQ(programLines(app.standardOutput()), std::vector<std::string>{setPixelFormatWarning});
    EXPECT_EQ(programLines(app.standardError()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(CommandLines, WindowTest,
                         ::testing::Values(std::vector<std::string>{},
                                           // The program's own options never reach the window system,
                                           // which keeps its fixed argument list.
                                           std::vector<std::string>{"--defaults"}),
                         [](const auto& info) { return info.param.empty() ? "None" : "ProgramOptions"; });

TEST(WindowWithoutCamera, ReportsTheMissingCameraOnceAndRunsOn) {
    AppUnderTest app(COLORTRACKER_BINARY);
    ASSERT_TRUE(app.start({})); // no TRACKER_SOURCE, and no camera in the test's own device folder

    // Three rounds of key, update and redraw: the settings text follows each key.
    const ScreenModel blackFrame(cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(0)));
    const cv::Rect textArea(0, 240, 720, 140);
    for (int hueWidth = 6; hueWidth <= 8; ++hueWidth) {
        ASSERT_TRUE(app.pressKeys({"f"}));
        ASSERT_TRUE(app.waitForScreen([&](const cv::Mat& client) {
            return blackFrame.differences(client, {60, 255, 255, hueWidth}, ScreenModel::View::camera, std::nullopt,
                                          textArea);
        }));
    }
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(app.quitWithEscape());

    const auto out = programLines(app.standardOutput());
    const auto err = programLines(app.standardError());
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), setPixelFormatWarning);
    EXPECT_EQ(countOf(out, setPixelFormatWarning), 1);
    // The device list, empty, between its two rules.
    EXPECT_EQ(countOf(out, hyphens), 2);
    // The errors, once: no message repeats frame after frame. After the
    // camera's fixed lines, one in plain words says what to do.
    EXPECT_EQ(err, (std::vector<std::string>{
                       "OF: OF_LOG_ERROR: error: No catpure devices found",
                       "OF: OF_LOG_ERROR: ***** ofV4l2Grabber error *****", "OF: OF_LOG_ERROR: " + hyphens, "",
                       "OF: OF_LOG_ERROR: colortracker: no camera to track. Plug one in (it is picked up within a "
                       "second); check that `ls /dev/video*` lists it and that you are in the video group (`id -nG`); "
                       "or track a video or picture file with TRACKER_SOURCE=FILE (or --source FILE)"}));
    for (const auto& line : out) {
        if (line != hyphens) {
            EXPECT_EQ(countOf(out, line), 1) << "repeated: " << line;
        }
    }
}

} // namespace
