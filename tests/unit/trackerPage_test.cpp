// The tracker's page over a testApp in this process, served from the
// probe's pump as the program's loop would: Hold, whose picks and snapshot
// come from the held frame while tracking goes on; the steppers' range; the
// page refused a port.
#include <string>
#include <vector>

#include <sys/socket.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "CapturedOutput.h"
#include "FreePort.h"
#include "HttpProbe.h"
#include "ofLoopWait.h"
#include "TrackerHarness.h"

namespace {
using nlohmann::json;

std::string command(HttpProbe& probe, const json& body) {
    const HttpReply reply = probe.request("POST", "/command", {{"Content-Type", "application/json"}}, body.dump());
    return std::to_string(reply.status) + " " + reply.body;
}

TEST(PageHold, APickOnTheHeldPictureTakesTheHeldFramesColourAndTheSnapshotIsThatFrame) {
    TrackerOptions options;
    options.http = std::to_string(freeLoopbackPort(PortKind::tcp));
    TrackerHarness harness(options, "scripted");
    HttpProbe probe("127.0.0.1", std::stoi(options.http), [&] { harness.app->update(); });
    MirroredFrame first = harness.blankFrame({20, 20, 20});
    first.fillRect(100, 100, 20, 20, {200, 40, 40});
    MirroredFrame second = harness.blankFrame({20, 20, 20});
    second.fillRect(100, 100, 20, 20, {40, 40, 200});
    harness.process(first);
    EXPECT_EQ(command(probe, {{"hold", true}}), "204 ");
    harness.process(second);
    EXPECT_EQ(command(probe, {{"pick", {110, 110}}}), "204 ");
    const Tracker& tracker = harness.app->tracker;
    EXPECT_EQ(tracker.colour().targetHue, 0) << "the red of the held frame";
    EXPECT_EQ(tracker.colour().targetSat, 204);
    EXPECT_EQ(tracker.colour().targetBri, 200);
    const HttpReply snapshot = probe.request("GET", "/snapshot.png");
    ASSERT_EQ(snapshot.status, 200);
    EXPECT_NE(snapshot.header("content-disposition").find("attachment; filename=\"colortracker-"), std::string::npos);
    const cv::Mat png = cv::imdecode(std::vector<unsigned char>(snapshot.body.begin(), snapshot.body.end()),
                                     cv::IMREAD_COLOR);
    ASSERT_EQ(png.size(), cv::Size(320, 240));
    EXPECT_EQ(png.at<cv::Vec3b>(110, 110), cv::Vec3b(40, 40, 200)) << "BGR of the held frame's red";
    EXPECT_EQ(command(probe, {{"pick", {320, 0}}}).substr(0, 3), "422");

    EXPECT_EQ(command(probe, {{"hold", false}}), "204 ");
    EXPECT_EQ(command(probe, {{"pick", {110, 110}}}), "204 ");
    EXPECT_EQ(tracker.colour().targetHue, 120) << "the blue of the live frame";
}

// The page's - and + step within the setting's whole range, the slider's:
// saturation and brightness up to 255, though the keys stop them at 100.
TEST(PageSteps, StepWithinTheSettingsWholeRange) {
    TrackerOptions options;
    options.http = std::to_string(freeLoopbackPort(PortKind::tcp));
    TrackerHarness harness(options, "scripted");
    HttpProbe probe("127.0.0.1", std::stoi(options.http), [&] { harness.app->update(); });
    const struct {
        TrackerSetting setting;
        int from, by, to;
    } cases[] = {
        {TrackerSetting::targetSat, 255, 1, 255}, {TrackerSetting::targetSat, 254, 1, 255},
        {TrackerSetting::targetSat, 100, 1, 101}, {TrackerSetting::targetBri, 255, 1, 255},
        {TrackerSetting::targetBri, 0, -1, 0},    {TrackerSetting::satWidth, 100, 1, 100},
        {TrackerSetting::targetHue, 180, 1, 180}, {TrackerSetting::hueWidth, 180, -1, 179},
        {TrackerSetting::briWidth, 100, -1, 99},
    };
    for (const auto& c : cases) {
        const std::string name = pageSettingName(c.setting);
        ASSERT_EQ(command(probe, {{"set", name}, {"value", c.from}}), "204 ") << name << " " << c.from;
        EXPECT_EQ(command(probe, {{"step", name}, {"by", c.by}}), "204 ");
        EXPECT_EQ(harness.app->tracker.colour()[c.setting], c.to) << name << " " << c.from << " by " << c.by;
    }
}

// Without a new frame (a still picture, a camera that stalls) the loop must
// still wake for the picture's repeat, or a watcher that left is not noticed.
TEST(PageWaiting, TheLoopWakesForThePicturesRepeatOnlyWhileSomeoneWatches) {
    TrackerOptions options;
    options.http = std::to_string(freeLoopbackPort(PortKind::tcp));
    TrackerHarness harness(options, "scripted");
    HttpProbe probe("127.0.0.1", std::stoi(options.http), [&] { harness.app->update(); });
    const ofLoopWaitSource& wait = harness.app->page().waitSource();
    const MirroredFrame frame = harness.blankFrame({20, 20, 20});
    harness.process(frame);
    ofWakeUp unwatched;
    ASSERT_TRUE(wait.nextWakeUp(unwatched));
    EXPECT_GE(unwatched.fd, 0);
    EXPECT_LT(unwatched.dueSeconds, 0) << "nobody watches: nothing is due";

    ASSERT_EQ(probe.startWatching("/stream.mjpg").status, 200);
    harness.process(frame);
    const double afterSending = ofSteadySeconds();
    ofWakeUp watched;
    ASSERT_TRUE(wait.nextWakeUp(watched));
    // The picture went out while the watcher came or with this frame; either
    // way its repeat is due within the interval, before the server's own
    // timeouts (its idle limit is longer).
    EXPECT_GT(watched.dueSeconds, 0);
    EXPECT_LE(watched.dueSeconds, afterSending + TrackerPage::pictureRepeatInterval);
}

// A port another program holds is not a matter of the address's form, so
// its line names the port without listing the forms; a text that is none
// of them does list them.
TEST(PageOpen, RefusesWithOneLineThatListsTheFormsOnlyForAMistypedAddress) {
    const int port = freeLoopbackPort(PortKind::tcp);
    const ofUniqueFd held = bindIpv6Loopback(PortKind::tcp, port);
    if (!held.isValid()) GTEST_SKIP() << "this machine has no ::1";
    ASSERT_EQ(::listen(held.get(), 1), 0);
    const std::string forms = "; the accepted forms are PORT, HOST:PORT or [IPV6]:PORT with a numeric host and a "
                              "port from 1 to 65535";
    const struct {
        std::string http, reason;
    } cases[] = {
        {"[::1]:" + std::to_string(port), "cannot listen on ::1: Address already in use"},
        {"70000", ""},
    };
    for (const auto& c : cases) {
        Tracker tracker;
        TrackerPage page(tracker);
        TrackerOptions options;
        options.http = c.http;
        const CapturedOutput output = CapturedOutput::of([&] { EXPECT_FALSE(page.open(options)) << c.http; });
        const std::string start = "OF: OF_LOG_ERROR: web: cannot serve the page on \"" + c.http + "\": ";
        ASSERT_EQ(output.err.rfind(start, 0), 0u) << output.err << output.out;
        const std::string line = output.err.substr(start.size());
        if (c.reason.empty()) {
            EXPECT_NE(line.find(forms + "\n"), std::string::npos) << line;
        } else {
            EXPECT_EQ(line, c.reason + "\n");
        }
    }
}

} // namespace
