// The OSC output, received by a real liblo receiver: the entries of
// TRACKER_OSC, the two bundles of a scripted sequence of frames (sessions,
// velocity and acceleration from the frames' times), the values the tracker
// puts in them, and one log line per problem.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BlobSender.h"
#include "CapturedOutput.h"
#include "OscDestination.h"
#include "OscReceiver.h"
#include "TrackerHarness.h"

namespace {

struct EntryCase {
    std::string entry;
    std::string host; // empty: refused
    int port;
    std::string reason;
};

TEST(OscEntries, GiveHostAndPortOrTheReasonTheyCannotBeUsed) {
    const std::vector<EntryCase> cases = {
        {"3333", "127.0.0.1", 3333, ""},
        {"127.0.0.1:9000", "127.0.0.1", 9000, ""},
        {"studio-pc:3333", "studio-pc", 3333, ""},
        {"[::1]:3333", "::1", 3333, ""},
        {"1", "127.0.0.1", 1, ""},
        {"65535", "127.0.0.1", 65535, ""},
        {"abc", "", 0, "the port is not a number from 1 to 65535"},
        {"0", "", 0, "the port is not a number from 1 to 65535"},
        {"65536", "", 0, "the port is not a number from 1 to 65535"},
        {"099999", "", 0, "the port is not a number from 1 to 65535"},
        {"+80", "", 0, "the port is not a number from 1 to 65535"},
        {"host:", "", 0, "the port is not a number from 1 to 65535"},
        {"", "", 0, "the port is not a number from 1 to 65535"},
        {":9000", "", 0, "the host is empty"},
        {"[]:9000", "", 0, "the host is empty"},
        {"::1:3333", "", 0, "an IPv6 address is written in brackets, followed by a colon and the port"},
        {"[::1]", "", 0, "an IPv6 address is written in brackets, followed by a colon and the port"},
        {"[::1]3333", "", 0, "an IPv6 address is written in brackets, followed by a colon and the port"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE("entry \"" + c.entry + "\"");
        std::string reason;
        const auto endpoint = parseOscEndpoint(c.entry, reason);
        if (c.host.empty()) {
            EXPECT_FALSE(endpoint);
            EXPECT_EQ(reason, c.reason);
        } else {
            ASSERT_TRUE(endpoint);
            EXPECT_EQ(endpoint->host, c.host);
            EXPECT_EQ(endpoint->port, c.port);
        }
    }
}

BlobReport blobAt(float x, float y) {
    BlobReport report;
    report.found = true;
    report.x = x;
    report.y = y;
    report.area = 0.0625f;
    report.left = x - 0.125f;
    report.top = y - 0.125f;
    report.width = 0.25f;
    report.height = 0.25f;
    report.target = {60, 255, 255, 5, 6, 7};
    return report;
}

BlobReport noBlob() {
    BlobReport report;
    report.target = {60, 255, 255, 5, 6, 7};
    return report;
}

std::string source() {
    char name[HOST_NAME_MAX + 1] = {};
    gethostname(name, sizeof name - 1);
    return "/tuio/2Dcur ss source colortracker@" + std::string(name);
}

TEST(BlobSender, SendsTuioAndTrackerBundlesThroughBlobMovedLostAndBlobAgain) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    BlobSender sender;
    const CapturedOutput opened = CapturedOutput::of([&] { sender.open(std::to_string(receiver.port()).c_str()); });
    const std::string port = std::to_string(receiver.port());
    EXPECT_EQ(opened.out, "OF: OF_LOG_WARNING: OSC: sending the blob as TUIO and /colortracker messages to " + port +
                              " (127.0.0.1 port " + port + ")\n");
    EXPECT_EQ(opened.err, "");
    ASSERT_TRUE(sender.isOn());

    // Moved by (+0.25, -0.25) in half a second: velocity (0.5, -0.5), speed
    // 0.70711, up from 0 in half a second: acceleration 1.4142.
    sender.send(blobAt(0.25f, 0.5f), 10.0);
    sender.send(blobAt(0.5f, 0.25f), 10.5);
    sender.send(noBlob(), 11.0);
    sender.send(blobAt(0.75f, 0.75f), 11.25);

    const std::vector<OscBundle> expected = {
        {source(), "/tuio/2Dcur si alive 1", "/tuio/2Dcur sifffff set 1 0.25 0.5 0 0 0", "/tuio/2Dcur si fseq 1"},
        {"/colortracker/blob ifffffff 1 0.25 0.5 0.0625 0.125 0.375 0.25 0.25",
         "/colortracker/target iiiiii 60 255 255 5 6 7"},
        {source(), "/tuio/2Dcur si alive 1", "/tuio/2Dcur sifffff set 1 0.5 0.25 0.5 -0.5 1.4142",
         "/tuio/2Dcur si fseq 2"},
        {"/colortracker/blob ifffffff 2 0.5 0.25 0.0625 0.375 0.125 0.25 0.25",
         "/colortracker/target iiiiii 60 255 255 5 6 7"},
        {source(), "/tuio/2Dcur s alive", "/tuio/2Dcur si fseq 3"},
        {"/colortracker/lost i 3", "/colortracker/target iiiiii 60 255 255 5 6 7"},
        {source(), "/tuio/2Dcur si alive 2", "/tuio/2Dcur sifffff set 2 0.75 0.75 0 0 0", "/tuio/2Dcur si fseq 4"},
        {"/colortracker/blob ifffffff 4 0.75 0.75 0.0625 0.625 0.625 0.25 0.25",
         "/colortracker/target iiiiii 60 255 255 5 6 7"},
    };
    EXPECT_EQ(receiver.waitForBundles(expected.size()), expected);
}

TEST(BlobSender, StaysOffWithoutDestinationsAndSilent) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        BlobSender sender;
        const CapturedOutput output = CapturedOutput::of([&] {
            sender.open(value);
            sender.send(blobAt(0.5f, 0.5f), 1.0);
        });
        EXPECT_FALSE(sender.isOn());
        EXPECT_EQ(output.out + output.err, "");
    }
}

TEST(BlobSender, EachUnusableEntryGivesOneErrorLineAndTheOthersStillReceive) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    const std::string port = std::to_string(receiver.port());
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"abc", "the port is not a number from 1 to 65535"},
        {"0", "the port is not a number from 1 to 65535"},
        {"70000", "the port is not a number from 1 to 65535"},
        {":9000", "the host is empty"},
        {"", "the port is not a number from 1 to 65535"},
        {"no-such-host.invalid:3333", "cannot resolve the host: "},
    };
    std::string value = "abc, 0,70000,:9000,," + port + ",no-such-host.invalid:3333";

    BlobSender sender;
    const CapturedOutput output = CapturedOutput::of([&] {
        sender.open(value.c_str());
        sender.send(blobAt(0.5f, 0.5f), 1.0);
    });

    EXPECT_EQ(output.out, "OF: OF_LOG_WARNING: OSC: sending the blob as TUIO and /colortracker messages to " + port +
                              " (127.0.0.1 port " + port + ")\n");
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = output.err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output.err.substr(start, end - start));
    ASSERT_EQ(lines.size(), refused.size()) << output.err;
    for (size_t i = 0; i < refused.size(); i++) {
        const std::string prefix =
            "OF: OF_LOG_ERROR: OSC: cannot use \"" + refused[i].first + "\" in TRACKER_OSC: " + refused[i].second;
        EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find("the accepted forms are PORT, HOST:PORT or [IPV6]:PORT"), std::string::npos);
    }
    EXPECT_EQ(receiver.waitForBundles(2).size(), 2u);
}

TEST(BlobSender, ARefusingDestinationIsReportedOnceAndItsReturnOnce) {
    const int port = OscReceiver::freePort();
    const std::string entry = "127.0.0.1:" + std::to_string(port);
    BlobSender sender;
    double seconds = 0;
    auto frames = [&](int count) {
        for (int i = 0; i < count; i++) sender.send(blobAt(0.5f, 0.5f), seconds += 0.1);
    };

    const CapturedOutput refusing = CapturedOutput::of([&] {
        sender.open(entry.c_str());
        frames(30);
    });
    const std::string notice = "OF: OF_LOG_WARNING: OSC: sending the blob as TUIO and /colortracker messages to " +
                               entry + " (127.0.0.1 port " + std::to_string(port) + ")\n";
    EXPECT_EQ(refusing.out, notice + "OF: OF_LOG_WARNING: OSC: cannot send to " + entry + " (127.0.0.1 port " +
                                std::to_string(port) + "): Connection refused; trying again with every frame\n");
    EXPECT_EQ(refusing.err, "");

    OscReceiver receiver(port);
    ASSERT_TRUE(receiver.listening());
    const CapturedOutput back = CapturedOutput::of([&] { frames(30); });
    EXPECT_EQ(back.out, "OF: OF_LOG_WARNING: OSC: sending to " + entry + " works again\n");
    EXPECT_EQ(back.err, "");
    EXPECT_GE(receiver.waitForBundles(2).size(), 2u);
}

// The tracker's values in the messages: a 20x20 square at (100, 60) of the
// shown picture in the initial green gives a blob of area 19 x 19 (the
// contour runs through the outer pixels' centres), box (100, 60, 20, 20) and
// centroid (109.5, 69.5); all of it normalized by 320 x 240.
TEST(TrackerOscOutput, SendsTheBlobOfEachNewFrameNormalizedAndNothingWithoutOne) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    TrackerOptions options;
    options.osc = std::to_string(receiver.port());
    std::unique_ptr<TrackerHarness> harness;
    CapturedOutput::of([&] { harness = std::make_unique<TrackerHarness>(options); });

    MirroredFrame frame = harness->blankFrame();
    for (int y = 60; y < 80; y++)
        for (int x = 100; x < 120; x++) frame.set(x, y, {0, 255, 0});
    harness->process(frame);
    harness->app->update(); // no new frame: nothing sent
    harness->app->tracker.hueWidth = 9;
    harness->process(harness->blankFrame());

    const auto bundles = receiver.waitForBundles(4);
    ASSERT_EQ(bundles.size(), 4u);
    EXPECT_EQ(bundles[1], (OscBundle{"/colortracker/blob ifffffff 1 0.34219 0.28958 0.0047005 0.3125 0.25 0.0625 "
                                     "0.083333",
                                     "/colortracker/target iiiiii 60 255 255 5 5 5"}));
    EXPECT_EQ(bundles[3], (OscBundle{"/colortracker/lost i 2", "/colortracker/target iiiiii 60 255 255 9 5 5"}));
    EXPECT_EQ(receiver.waitForBundles(5, std::chrono::milliseconds(100)).size(), 4u);
}

} // namespace
