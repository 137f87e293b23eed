// The tracker's page over a testApp in this process, served from the
// probe's pump as the program's loop would: Hold, whose picks and snapshot
// come from the held frame while tracking goes on; a set out of range and
// Keep; the steppers' range; the page refused a port.
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "CapturedOutput.h"
#include "FreePort.h"
#include "HttpProbe.h"
#include "NetworkNamespace.h"
#include "keptColour.h"
#include "ofPreferences.h"
#include "TempDirectory.h"
#include "TrackerHarness.h"
#include "ofLoopWait.h"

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
    // Hold again while held: the frame held first stays.
    EXPECT_EQ(command(probe, {{"hold", true}}), "204 ");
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

// A set is refused whole when its value is out of the setting's range; a
// Keep stores the colour for the source, as Enter does.
TEST(PageCommands, AValueOutOfRangeChangesNothingAndKeepStoresTheColour) {
    TempDirectory preferences("tracker-page-keep");
    std::string error;
    ASSERT_TRUE(preferences.create(error)) << error;
    ::setenv("XDG_CONFIG_HOME", preferences.path().c_str(), 1);
    TrackerOptions options;
    options.http = std::to_string(freeLoopbackPort(PortKind::tcp));
    {
        TrackerHarness harness(options, "scripted");
        HttpProbe probe("127.0.0.1", std::stoi(options.http), [&] { harness.app->update(); });
        const Tracker& tracker = harness.app->tracker;
        EXPECT_EQ(command(probe, {{"set", "satWidth"}, {"value", 100}}), "204 ");
        EXPECT_EQ(command(probe, {{"set", "satWidth"}, {"value", 101}}).substr(0, 3), "422");
        EXPECT_EQ(tracker.colour().satWidth, 100);

        const CapturedOutput kept = CapturedOutput::of([&] {
            EXPECT_EQ(command(probe, {{"keep", true}}), "204 ");
            harness.app->update(); // the keep is written at the next pass
        });
        EXPECT_NE(kept.out.find("kept hue 60, saturation 255, brightness 255 and their half-widths 5, 100, 5 for "
                                "scripted"),
                  std::string::npos)
            << kept.out;
        EXPECT_EQ(ofPreferences("colortracker").get(keptColourKey("scripted")),
                  "hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=100 brightness-width=5 "
                  "hue-wrap=0");
    }
    ::unsetenv("XDG_CONFIG_HOME");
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

// On a network address the token is kept in the config folder, readable by
// its owner only, so that a bookmark or an open page finds the tracker again
// after a restart; --http-new-token or deleting the file makes a new one.
// For every interface the log gives each interface's address as well.
TEST(PageToken, IsKeptFromOneStartToTheNextAndMadeAnewWhenAskedFor) {
    if (const std::string why = enterOwnNetwork(); !why.empty()) GTEST_SKIP() << why;
    TempDirectory config("colortracker-token");
    std::string error;
    ASSERT_TRUE(config.create(error)) << error;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string tokenFile = config.file("colortracker/http-token");
    Tracker tracker;
    TrackerPage page(tracker);
    TrackerOptions options;
    const int port = freeLoopbackPort(PortKind::tcp);
    options.http = "0.0.0.0:" + std::to_string(port);
    const auto start = [&](std::string* log = nullptr) {
        const CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(page.open(options)); });
        if (log != nullptr) *log = output.out;
        const std::string address = page.address();
        page.close();
        return address.substr(address.find("?token=") + 7);
    };
    std::string log;
    const std::string first = start(&log);
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(log.find("(or http://" + std::string(ownNetworkAddress) + ":" + std::to_string(port) +
                       "/?token=" + first + ")"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("a new token, kept in " + tokenFile), std::string::npos) << log;
    struct stat file {};
    ASSERT_EQ(::stat(tokenFile.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    EXPECT_EQ(start(&log), first) << "a restart";
    EXPECT_NE(log.find("the token is kept in " + tokenFile), std::string::npos) << log;
    options.newHttpToken = true;
    const std::string asked = start();
    EXPECT_NE(asked, first);
    options.newHttpToken = false;
    EXPECT_EQ(start(), asked);
    ASSERT_EQ(::unlink(tokenFile.c_str()), 0);
    EXPECT_NE(start(), asked);
    ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
