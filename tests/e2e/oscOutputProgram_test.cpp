// The OSC output of the real program, received by liblo's own oscdump: a
// click on a coloured patch makes the next messages carry the patch's
// centroid and colour; unusable destinations, a name that does not resolve
// and a port with nothing listening give one line each while the program
// runs on and Escape still ends it with status 0.
#include <lo/lo.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "AppUnderTest.h"
#include "ChildProcess.h"
#include "FreePort.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "ReadFile.h"
#include "TempDirectory.h"

namespace {

using namespace std::chrono_literals;

// A green patch on a dim background whose brightness keeps it out of every
// window used here; it is not the initial green.
const cv::Rect patch(200, 40, 70, 60);
const cv::Vec3b patchColor(40, 200, 90);

cv::Mat testPicture() {
    cv::Mat picture(240, 320, CV_8UC3, cv::Scalar(30, 40, 60));
    picture(patch).setTo(cv::Scalar(patchColor[0], patchColor[1], patchColor[2]));
    return picture;
}

std::vector<std::string> linesOf(const std::string& text, const std::string& containing) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(containing) != std::string::npos) lines.push_back(line);
    return lines;
}

// oscdump on a free port, its output in a file; started() returns once a
// probe message sent to it has come out, so it is surely listening.
class OscDump {
public:
    OscDump() : files_("colortracker-oscdump") {}

    ::testing::AssertionResult start() {
        std::string error;
        if (!files_.create(error)) return ::testing::AssertionFailure() << error;
        port_ = freeLoopbackPort(PortKind::udp);
        ChildProcess::Launch launch;
        launch.argv = {"oscdump", "-L", std::to_string(port_)};
        launch.stdoutPath = files_.file("dump.txt");
        if (!dump_.start(launch, error)) return ::testing::AssertionFailure() << error;
        lo_address address = lo_address_new("127.0.0.1", std::to_string(port_).c_str());
        const bool heard = eventually([&] {
            lo_send(address, "/probe", "");
            return output().find("/probe") != std::string::npos;
        });
        lo_address_free(address);
        if (!heard) return ::testing::AssertionFailure() << "oscdump does not receive on port " << port_;
        return ::testing::AssertionSuccess();
    }

    int port() const { return port_; }
    std::string output() const { return readFile(files_.file("dump.txt")); }

private:
    TempDirectory files_;
    ChildProcess dump_;
    int port_ = 0;
};

// The float arguments of an oscdump line "TIMETAG PATH TYPES ARG ...": the
// receiver's message text behind the time tag.
std::vector<double> numbersOf(const std::string& line) {
    return OscReceiver::numbersOf(line.substr(line.find(' ') + 1));
}

TEST(OscOutput, AClickOnAPatchMakesTheNextMessagesCarryItsCentroidAndColour) {
    OscDump dump;
    ASSERT_TRUE(dump.start());
    AppUnderTest app(COLORTRACKER_BINARY);
    AppUnderTest::Options options;
    options.shownPicture = testPicture();
    options.environment["TRACKER_OSC"] = std::to_string(dump.port());
    ASSERT_TRUE(app.start(options));

    ASSERT_TRUE(eventually([&] { return !linesOf(dump.output(), "/colortracker/lost").empty(); }))
        << "no /colortracker/lost before the click:\n"
        << dump.output();
    EXPECT_TRUE(linesOf(dump.output(), "/colortracker/blob").empty());
    EXPECT_EQ(linesOf(app.standardOutput(), "OSC:").size(), 1u) << app.standardOutput();

    ASSERT_TRUE(app.click(patch.x + patch.width / 2, patch.y + patch.height / 2));
    ASSERT_TRUE(eventually([&] { return !linesOf(dump.output(), "/colortracker/blob").empty(); }))
        << "no /colortracker/blob after the click:\n"
        << dump.output();

    // The contour runs through the patch's outer pixels' centres.
    const std::vector<double> blob = numbersOf(linesOf(dump.output(), "/colortracker/blob").front());
    ASSERT_EQ(blob.size(), 8u);
    EXPECT_NEAR(blob[1], (patch.x + (patch.width - 1) / 2.0) / 320, 1e-5);
    EXPECT_NEAR(blob[2], (patch.y + (patch.height - 1) / 2.0) / 240, 1e-5);
    EXPECT_NEAR(blob[3], (patch.width - 1) * (patch.height - 1) / (320.0 * 240), 1e-5);

    cv::Mat hsv;
    cv::cvtColor(cv::Mat(1, 1, CV_8UC3, cv::Scalar(patchColor[0], patchColor[1], patchColor[2])), hsv,
                 cv::COLOR_RGB2HSV);
    const cv::Vec3b picked = hsv.at<cv::Vec3b>(0, 0);
    const std::string target = "/colortracker/target iiiiii " + std::to_string(picked[0]) + " " +
                               std::to_string(picked[1]) + " " + std::to_string(picked[2]) + " 5 5 5";
    EXPECT_FALSE(linesOf(dump.output(), target).empty()) << dump.output();
    EXPECT_TRUE(app.quitWithEscape());
}

TEST(OscOutput, UnusableAndRefusingDestinationsGiveOneLineEachAndTheProgramRunsOn) {
    const int nothingListening = freeLoopbackPort(PortKind::udp);
    AppUnderTest app(COLORTRACKER_BINARY);
    AppUnderTest::Options options;
    options.shownPicture = testPicture();
    options.environment["TRACKER_OSC"] =
        "abc,0,65536,:9000,no-such-host.invalid:3333," + std::to_string(nothingListening);
    ASSERT_TRUE(app.start(options));

    ASSERT_TRUE(eventually([&] { return !linesOf(app.standardOutput(), "OSC: cannot send").empty(); }))
        << app.standardOutput();
    const std::vector<std::string> errors = linesOf(app.standardError(), "OSC:");
    ASSERT_EQ(errors.size(), 5u) << app.standardError();
    const std::vector<std::string> refused = {"abc", "0", "65536", ":9000", "no-such-host.invalid:3333"};
    for (size_t i = 0; i < refused.size(); i++)
        EXPECT_EQ(errors[i].rfind("OF: OF_LOG_ERROR: OSC: cannot use \"" + refused[i] + "\" in TRACKER_OSC: ", 0), 0u)
            << errors[i];

    // More frames go to the refusing port without another line.
    ASSERT_TRUE(app.click(10, 10));
    cv::Mat client;
    ASSERT_TRUE(app.screenshot(client));
    const std::vector<std::string> notices = linesOf(app.standardOutput(), "OSC:");
    ASSERT_EQ(notices.size(), 2u) << app.standardOutput();
    EXPECT_NE(notices[0].find("to " + std::to_string(nothingListening) + " (127.0.0.1 port"), std::string::npos);
    EXPECT_NE(notices[1].find("Connection refused"), std::string::npos);
    EXPECT_TRUE(app.running());
    EXPECT_TRUE(app.quitWithEscape());
}

} // namespace
