// The real program taking control over OSC: a liblo sender sets the target
// and the view; the window shows the new mask and labels, the program's own
// OSC output carries the new target, a flood of bad datagrams changes
// nothing, and Escape sends the last TUIO bundle with no cursor alive; a
// flood of keeps is a few writes of the last state, not one per keep.
#include <lo/lo.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "AppUnderTest.h"
#include "FreePort.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "ReadFile.h"
#include "ScreenModel.h"
#include "TempDirectory.h"

namespace {

using View = ScreenModel::View;

// A flat patch on a dim background that no window used here takes in.
const cv::Rect patch(40, 120, 60, 50);

cv::Mat testPicture() {
    cv::Mat picture(240, 320, CV_8UC3, cv::Scalar(30, 40, 60));
    picture(patch).setTo(cv::Scalar(200, 60, 160));
    return picture;
}

// The last /colortracker/target message received, or "" for none.
std::string lastTarget(const std::vector<OscBundle>& bundles) {
    for (auto bundle = bundles.rbegin(); bundle != bundles.rend(); ++bundle)
        for (const std::string& message : *bundle)
            if (message.rfind("/colortracker/target", 0) == 0) return message;
    return "";
}

// Polls the receiver until the last target message is `wanted`, for at most 10 s.
bool targetBecomes(OscReceiver& receiver, const std::string& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(10));
    std::vector<OscBundle> bundles = receiver.waitForBundles(0, {});
    while (lastTarget(bundles) != wanted) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        bundles = receiver.waitForBundles(bundles.size() + 1, std::chrono::milliseconds(200));
    }
    return true;
}

TEST(OscControl, ALibloSenderSetsTargetAndViewAndBadInputChangesNothing) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    const int listenPort = freeLoopbackPort(PortKind::udp);
    const ScreenModel model(testPicture());
    const cv::Vec3b hsv = model.hsv().at<cv::Vec3b>(patch.y, patch.x);

    AppUnderTest app(COLORTRACKER_BINARY);
    AppUnderTest::Options options;
    options.shownPicture = model.shown();
    options.environment["TRACKER_OSC"] = std::to_string(receiver.port());
    options.environment["TRACKER_LISTEN"] = std::to_string(listenPort);
    ASSERT_TRUE(app.start(options));
    ASSERT_TRUE(targetBecomes(receiver, "/colortracker/target iiiiii 60 255 255 5 5 5"));

    lo_address tracker = lo_address_new("127.0.0.1", std::to_string(listenPort).c_str());
    // Floats, as Pure Data sends them.
    lo_send(tracker, "/colortracker/set/target", "fff", float(hsv[0]), float(hsv[1]), float(hsv[2]));
    lo_send(tracker, "/colortracker/set/widths", "iii", 4, 3, 2);
    const std::string target = "/colortracker/target iiiiii " + std::to_string(hsv[0]) + " " + std::to_string(hsv[1]) +
                               " " + std::to_string(hsv[2]) + " 4 3 2";
    EXPECT_TRUE(targetBecomes(receiver, target)) << lastTarget(receiver.waitForBundles(0, {}));
    const ScreenModel::Settings settings{hsv[0], hsv[1], hsv[2], 4, 3, 2};
    ASSERT_EQ(cv::countNonZero(model.mask(settings)), patch.area());
    EXPECT_TRUE(app.waitForScreen(
        [&](const cv::Mat& client) { return model.differences(client, settings, View::camera, patch); }));

    lo_send(tracker, "/colortracker/set/view", "i", 3);
    EXPECT_TRUE(app.waitForScreen(
        [&](const cv::Mat& client) { return model.differences(client, settings, View::hue, patch); }));

    // Bad input of many kinds, many times over, then the screen once a later
    // good message has been applied: nothing else changed.
    for (int i = 0; i < 300; i++) {
        lo_send(tracker, "/colortracker/set/target", "iii", 200, 0, 0);
        lo_send(tracker, "/colortracker/set/target", "ii", 10, 10);
        lo_send(tracker, "/colortracker/set/view", "s", "one");
        lo_send(tracker, "/colortracker/nothing", "");
    }
    // The kernel drops what the socket's buffer cannot hold: the good message
    // goes again with every screenshot until it is seen applied.
    EXPECT_TRUE(app.waitForScreen([&](const cv::Mat& client) {
        lo_send(tracker, "/colortracker/set/view", "i", 1);
        return model.differences(client, settings, View::camera, patch);
    }));
    EXPECT_EQ(lastTarget(receiver.waitForBundles(0, {})), target);
    lo_address_free(tracker);

    const std::string log = app.standardOutput();
    size_t ignoredLines = 0;
    for (size_t at = log.find("OSC: ignored"); at != std::string::npos; at = log.find("OSC: ignored", at + 1))
        ignoredLines++;
    EXPECT_GE(ignoredLines, 1u);
    EXPECT_LE(ignoredLines, 3u) << log;

    const size_t beforeEnd = receiver.waitForBundles(0, {}).size();
    ASSERT_TRUE(app.quitWithEscape());
    // The end: a TUIO bundle without cursors and the blob lost, nothing after.
    const std::vector<OscBundle> bundles = receiver.waitForBundles(beforeEnd + 2);
    ASSERT_GE(bundles.size(), beforeEnd + 2);
    const OscBundle& end = bundles[bundles.size() - 2];
    ASSERT_EQ(end.size(), 3u);
    EXPECT_EQ(end[1], "/tuio/2Dcur s alive");
    EXPECT_EQ(bundles.back().size(), 1u);
    EXPECT_EQ(bundles.back().front().rfind("/colortracker/lost i ", 0), 0u);
}

// A bundle of (target, keep) pairs, the target's hue `hue`, saturation
// `saturation` and brightness 1 to `pairs`.
void sendKeeps(lo_address tracker, int hue, int saturation, int pairs) {
    lo_bundle bundle = lo_bundle_new(lo_timetag{0, 1}); // immediately
    for (int i = 1; i <= pairs; i++) {
        lo_message target = lo_message_new();
        for (int value : {hue, saturation, i}) lo_message_add_int32(target, value);
        lo_bundle_add_message(bundle, "/colortracker/set/target", target);
        lo_bundle_add_message(bundle, "/colortracker/keep", lo_message_new());
    }
    lo_send_bundle(tracker, bundle);
    lo_bundle_free_recursive(bundle);
}

// 60 datagrams of 18 keeps each (about 90 KB), each keep after a new target:
// the frames go on, and the kept colour is written a few times, the last
// with the last target, not once per keep.
TEST(OscControl, AFloodOfKeepsIsAFewWritesOfTheLastStateAndTheFramesGoOn) {
    TempDirectory config("colortracker-keep-flood");
    std::string error;
    ASSERT_TRUE(config.create(error)) << error;
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    const int listenPort = freeLoopbackPort(PortKind::udp);
    AppUnderTest app(COLORTRACKER_BINARY);
    AppUnderTest::Options options;
    options.shownPicture = testPicture();
    options.environment["TRACKER_OSC"] = std::to_string(receiver.port());
    options.environment["TRACKER_LISTEN"] = std::to_string(listenPort);
    options.environment["XDG_CONFIG_HOME"] = config.path();
    ASSERT_TRUE(app.start(options));
    ASSERT_TRUE(targetBecomes(receiver, "/colortracker/target iiiiii 60 255 255 5 5 5"));

    constexpr int datagrams = 60, pairs = 18;
    lo_address tracker = lo_address_new("127.0.0.1", std::to_string(listenPort).c_str());
    for (int i = 0; i < datagrams; i++) sendKeeps(tracker, 10, i, pairs);
    // The last bundle may be dropped by a full socket buffer: it goes again
    // until its target comes back.
    const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(10));
    std::vector<OscBundle> bundles;
    do {
        sendKeeps(tracker, 20, 200, pairs);
        bundles = receiver.waitForBundles(receiver.waitForBundles(0, {}).size() + 2, std::chrono::milliseconds(200));
    } while (lastTarget(bundles) != "/colortracker/target iiiiii 20 200 18 5 5 5" &&
             std::chrono::steady_clock::now() < deadline);
    lo_address_free(tracker);
    EXPECT_EQ(lastTarget(bundles), "/colortracker/target iiiiii 20 200 18 5 5 5");

    const std::string last = "kept hue 20, saturation 200, brightness 18 and their half-widths 5, 5, 5";
    EXPECT_TRUE(app.waitForOutput(last));
    EXPECT_TRUE(app.quitWithEscape());
    const std::string log = app.standardOutput();
    size_t writes = 0;
    for (size_t at = log.find("kept hue"); at != std::string::npos; at = log.find("kept hue", at + 1)) writes++;
    EXPECT_GE(writes, 1u);
    EXPECT_LE(writes, 12u) << log.substr(0, 2000);
    EXPECT_EQ(log.rfind("kept hue"), log.rfind(last));
    EXPECT_NE(readFile(config.file("colortracker/preferences")).find("hue=20 saturation=200 brightness=18 "),
              std::string::npos);
}

} // namespace
