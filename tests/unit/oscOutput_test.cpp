// The OSC output, received by a real liblo receiver: the entries of
// TRACKER_OSC, the two bundles of a scripted sequence of frames (sessions,
// velocity and acceleration from the frames' times), the values the tracker
// puts in them, and one log line per problem.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "FreePort.h"
#include "oscAddresses.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "TrackerHarness.h"
#include "TuioClientModel.h"
#include "blobSender.h"
#include "oscDestination.h"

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
        const auto endpoint = parseOscEndpoint(c.entry);
        if (c.host.empty()) {
            EXPECT_FALSE(endpoint);
            EXPECT_EQ(endpoint.error().reason, c.reason);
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
    report.colour = {60, 255, 255, 5, 6, 7};
    return report;
}

BlobReport noBlob() {
    BlobReport report;
    report.colour = {60, 255, 255, 5, 6, 7};
    return report;
}

// A wall clock the test moves by hand, shared by the senders of one test.
struct ManualClock {
    std::int64_t milliseconds = 1'700'000'000'000;
    BlobSender::WallClock reader() {
        return [this] { return milliseconds; };
    }
};

// fseq for the clock's reading: milliseconds modulo 2^31 - 1, plus 1.
std::string fseqAt(std::int64_t milliseconds) { return std::to_string(milliseconds % 2147483647 + 1); }

std::unique_ptr<BlobSender> openSender(const std::string& name, ManualClock& clock, const OscReceiver& receiver) {
    auto sender = std::make_unique<BlobSender>(name, clock.reader());
    CapturedOutput::of([&] { sender->open(std::to_string(receiver.port()).c_str()); });
    return sender;
}

TEST(BlobSender, SendsTheTuioSequenceFromStartThroughBlobLostAndEnd) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    ManualClock clock;
    BlobSender sender("colortracker-42@studio", clock.reader());
    const CapturedOutput opened = CapturedOutput::of([&] { sender.open(std::to_string(receiver.port()).c_str()); });
    const std::string port = std::to_string(receiver.port());
    EXPECT_EQ(opened.out, "OF: OF_LOG_WARNING: OSC: sending the blob as TUIO and /colortracker messages to " + port +
                              " (127.0.0.1 port " + port + ")\n");
    EXPECT_EQ(opened.err, "");
    ASSERT_TRUE(sender.isOn());

    // The frames' own times are half a second apart while the clock moves
    // by 5 ms: moved by (+0.25, -0.25) in half a second is velocity (0.5,
    // -0.5), speed 0.70711, up from 0 in half a second: acceleration 1.4142.
    const std::int64_t t0 = clock.milliseconds;
    sender.send(noBlob(), 9.5);
    clock.milliseconds += 5;
    sender.send(blobAt(0.25f, 0.5f), 10.0);
    clock.milliseconds += 5;
    sender.send(blobAt(0.5f, 0.25f), 10.5);
    clock.milliseconds += 5;
    sender.send(noBlob(), 11.0);
    clock.milliseconds += 5;
    sender.send(blobAt(0.75f, 0.75f), 11.25);
    clock.milliseconds += 5;
    sender.sendEnd();
    sender.sendEnd(); // the end goes once

    const std::string source = "/tuio/2Dcur ss source colortracker-42@studio";
    const std::string firstSession = fseqAt(t0 + 5), secondSession = fseqAt(t0 + 20);
    const std::string target = "/colortracker/target iiiiii 60 255 255 5 6 7";
    const std::vector<OscBundle> expected = {
        {source, "/tuio/2Dcur s alive", "/tuio/2Dcur si fseq " + fseqAt(t0)},
        {"/colortracker/lost i 1", target},
        {source, "/tuio/2Dcur si alive " + firstSession, "/tuio/2Dcur sifffff set " + firstSession + " 0.25 0.5 0 0 0",
         "/tuio/2Dcur si fseq " + fseqAt(t0 + 5)},
        {"/colortracker/blob ifffffff 2 0.25 0.5 0.0625 0.125 0.375 0.25 0.25", target},
        {source, "/tuio/2Dcur si alive " + firstSession,
         "/tuio/2Dcur sifffff set " + firstSession + " 0.5 0.25 0.5 -0.5 1.4142",
         "/tuio/2Dcur si fseq " + fseqAt(t0 + 10)},
        {"/colortracker/blob ifffffff 3 0.5 0.25 0.0625 0.375 0.125 0.25 0.25", target},
        {source, "/tuio/2Dcur s alive", "/tuio/2Dcur si fseq " + fseqAt(t0 + 15)},
        {"/colortracker/lost i 4", target},
        {source, "/tuio/2Dcur si alive " + secondSession,
         "/tuio/2Dcur sifffff set " + secondSession + " 0.75 0.75 0 0 0", "/tuio/2Dcur si fseq " + fseqAt(t0 + 20)},
        {"/colortracker/blob ifffffff 5 0.75 0.75 0.0625 0.625 0.625 0.25 0.25", target},
        {source, "/tuio/2Dcur s alive", "/tuio/2Dcur si fseq " + fseqAt(t0 + 25)},
        {"/colortracker/lost i 5"},
    };
    EXPECT_EQ(receiver.waitForBundles(expected.size()), expected);
    EXPECT_EQ(receiver.waitForBundles(expected.size() + 1, std::chrono::milliseconds(100)).size(), expected.size());
}

TEST(BlobSender, SessionIdsGrowWithinARunWhenTheClockStallsOrStepsBack) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    ManualClock clock;
    const auto sender = openSender("colortracker-1@h", clock, receiver);
    std::vector<int> sessions;
    for (std::int64_t step : {0, 0, -1000}) {
        clock.milliseconds += step;
        sender->send(blobAt(0.5f, 0.5f), 1.0);
        sender->send(noBlob(), 2.0);
    }
    const auto bundles = receiver.waitForBundles(12);
    ASSERT_EQ(bundles.size(), 12u);
    for (size_t i = 0; i < bundles.size(); i += 4)
        sessions.push_back(std::stoi(bundles[i][1].substr(bundles[i][1].rfind(' '))));
    EXPECT_LT(sessions[0], sessions[1]);
    EXPECT_LT(sessions[1], sessions[2]);
}

// One session's frames: where the blob is and the frame's own time, and the
// velocity X, Y and acceleration m its "set" message carries. Positions and
// times are binary fractions, so the values come out exact.
struct MotionFrame {
    float x, y;
    double seconds;
    std::string motion; // "X Y m"
};
struct MotionCase {
    const char* name;
    std::vector<MotionFrame> frames;
};

TEST(BlobSender, VelocityAndAccelerationFollowTheFramesTimesAndStayFinite) {
    const std::vector<MotionCase> cases = {
        // From the third frame on the speed does not change: no acceleration.
        {"constant velocity",
         {{0.125f, 0.75f, 1.0, "0 0 0"},
          {0.25f, 0.625f, 1.25, "0.5 -0.5 2.8284"},
          {0.375f, 0.5f, 1.5, "0.5 -0.5 0"},
          {0.5f, 0.375f, 1.75, "0.5 -0.5 0"},
          {0.625f, 0.25f, 2.0, "0.5 -0.5 0"}}},
        {"speeding up, then slowing down",
         {{0.125f, 0.5f, 1.0, "0 0 0"},
          {0.25f, 0.5f, 1.5, "0.25 0 0.5"},
          {0.5f, 0.5f, 2.0, "0.5 0 0.5"},
          {0.625f, 0.5f, 2.5, "0.25 0 -0.5"}}},
        // No time between two frames gives no velocity rather than an
        // infinite or undefined one; the next frame measures from it.
        {"two frames with the same time",
         {{0.25f, 0.5f, 1.0, "0 0 0"},
          {0.5f, 0.5f, 1.5, "0.5 0 1"},
          {0.75f, 0.5f, 1.5, "0 0 0"},
          {1.0f, 0.5f, 2.0, "0.5 0 0"}}},
        {"a frame time that steps back",
         {{0.25f, 0.5f, 2.0, "0 0 0"},
          {0.5f, 0.5f, 2.5, "0.5 0 1"},
          {0.75f, 0.5f, 2.25, "0 0 0"},
          {1.0f, 0.5f, 2.75, "0.5 0 0"}}},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        OscReceiver receiver;
        ASSERT_TRUE(receiver.listening());
        ManualClock clock;
        const auto sender = openSender("colortracker-1@h", clock, receiver);
        for (const MotionFrame& frame : c.frames) sender->send(blobAt(frame.x, frame.y), frame.seconds);
        const auto bundles = receiver.waitForBundles(2 * c.frames.size());
        ASSERT_EQ(bundles.size(), 2 * c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i) {
            // "/tuio/2Dcur sifffff set SESSION x y X Y m"
            std::istringstream set(bundles[2 * i][2]);
            std::string path, types, command, session, x, y, velocityX, velocityY, acceleration;
            set >> path >> types >> command >> session >> x >> y >> velocityX >> velocityY >> acceleration;
            ASSERT_EQ(command, "set");
            EXPECT_EQ(velocityX + " " + velocityY + " " + acceleration, c.frames[i].motion) << "frame " << i + 1;
        }
    }
}

// Trackers feeding one TUIO client, as the reference client takes them.
TEST(BlobSender, TwoInstancesAtOnceAreTwoSourcesEachWithItsCursor) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    ManualClock clock;
    const auto left = openSender("colortracker-100@studio", clock, receiver);
    clock.milliseconds += 700; // started later: its own clock reading is no matter
    const auto right = openSender("colortracker-200@studio", clock, receiver);
    for (int frame = 0; frame < 30; frame++) {
        left->send(blobAt(0.25f, 0.5f), frame / 30.0);
        clock.milliseconds += 2;
        right->send(blobAt(0.75f, 0.5f), 100 + frame / 25.0);
        clock.milliseconds += 31;
    }
    TuioClientModel client;
    for (const OscBundle& bundle : receiver.waitForBundles(120)) client.receive(bundle);

    EXPECT_EQ(client.framesDropped(), 0);
    ASSERT_EQ(client.sources().size(), 2u);
    for (const auto& [name, x] :
         {std::pair<std::string, float>{"colortracker-100", 0.25f}, {"colortracker-200", 0.75f}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(client.sources().count(name), 1u);
        const TuioClientModel::Cursors& cursors = client.sources().at(name);
        ASSERT_EQ(cursors.size(), 1u);
        EXPECT_EQ(cursors.begin()->second.x, x);
    }
}

TEST(BlobSender, ARestartedTrackerIsTakenAtOnceAndTheEndedOneLeavesNoCursor) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    ManualClock clock;
    TuioClientModel client;
    const auto firstRun = openSender("colortracker-300@studio", clock, receiver);
    for (int frame = 0; frame < 60; frame++, clock.milliseconds += 33) firstRun->send(blobAt(0.5f, 0.5f), frame / 30.0);
    for (const OscBundle& bundle : receiver.waitForBundles(120)) client.receive(bundle);
    ASSERT_EQ(client.sources().at("colortracker-300").size(), 1u);
    const int firstSession = client.sources().at("colortracker-300").begin()->first;

    firstRun->sendEnd();
    clock.milliseconds += 2000;
    const auto secondRun = openSender("colortracker-301@studio", clock, receiver);
    secondRun->send(blobAt(0.25f, 0.75f), 0.0);
    const auto bundles = receiver.waitForBundles(124);
    ASSERT_EQ(bundles.size(), 124u);
    for (size_t i = 120; i < bundles.size(); i++) client.receive(bundles[i]);

    EXPECT_EQ(client.framesDropped(), 0);
    EXPECT_TRUE(client.sources().at("colortracker-300").empty());
    const TuioClientModel::Cursors& restarted = client.sources().at("colortracker-301");
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_EQ(restarted.begin()->second.y, 0.75f);
    EXPECT_NE(restarted.begin()->first, firstSession);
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

// Lets the sender take its name servers' answers, for at most 10 s.
void resolveAll(BlobSender& sender) {
    const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(10));
    while (sender.isResolving() && std::chrono::steady_clock::now() < deadline) sender.poll();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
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
        // Escaped: an entry cannot start a log line of its own.
        {"9000\\nOF: forged", "the port is not a number from 1 to 65535"},
        // Names are resolved after every entry has been parsed.
        {"no-such-host.invalid:3333", "cannot resolve the host: "},
    };
    std::string value = "abc, 0,70000,:9000,," + port + ",no-such-host.invalid:3333,9000\nOF: forged";

    // The lines name where the list came from.
    BlobSender sender;
    const CapturedOutput output = CapturedOutput::of([&] {
        sender.open(value.c_str(), "osc in the config file");
        resolveAll(sender);
        sender.send(blobAt(0.5f, 0.5f), 1.0);
    });

    EXPECT_EQ(output.out, "OF: OF_LOG_WARNING: OSC: sending the blob as TUIO and /colortracker messages to " + port +
                              " (127.0.0.1 port " + port + ")\n");
    const std::vector<std::string> lines = linesOf(output.err);
    ASSERT_EQ(lines.size(), refused.size()) << output.err;
    for (size_t i = 0; i < refused.size(); i++) {
        const std::string prefix =
            "OF: OF_LOG_ERROR: OSC: cannot use \"" + refused[i].first + "\" in osc in the config file: " +
            refused[i].second;
        EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find("the accepted forms are PORT, HOST:PORT or [IPV6]:PORT"), std::string::npos);
    }
    EXPECT_EQ(receiver.waitForBundles(2).size(), 2u);
}

TEST(BlobSender, ARefusingDestinationIsReportedOnceAndItsReturnOnce) {
    const int port = freeLoopbackPort(PortKind::udp);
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

// A UDP socket bound to a loopback address on a port the kernel picks.
class UdpSocket {
public:
    explicit UdpSocket(int family) : fd_(socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_storage address{};
        socklen_t length;
        if (family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *v4;
        } else {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            length = sizeof *v6;
        }
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                            : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    }
    ~UdpSocket() { close(fd_); }
    int port() const { return port_; }
    // Datagrams waiting, taken; polls up to `wanted` for at most 2 s.
    int receive(int wanted) {
        int count = 0;
        const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(2));
        char buffer[2048];
        while (count < wanted && std::chrono::steady_clock::now() < deadline)
            if (recv(fd_, buffer, sizeof buffer, 0) >= 0) count++;
        return count;
    }

private:
    int fd_;
    int port_ = 0;
};

OscAddress loopback(int family, int port) {
    OscAddress address;
    if (family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&address.storage);
        v4->sin_family = AF_INET;
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        v4->sin_port = htons(static_cast<uint16_t>(port));
        address.length = sizeof *v4;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_loopback;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        address.length = sizeof *v6;
    }
    return address;
}

// A name with two addresses whose receiver listens on the second only (as
// localhost is ::1 then 127.0.0.1): after the first refusal every datagram
// goes to the second, and no refusal is reported.
TEST(OscDestination, MovesToTheNextAddressWhenOneRefusesAndReportsOnlyWhenAllHave) {
    UdpSocket receiver(AF_INET);
    ASSERT_GT(receiver.port(), 0);
    OscDestination destination("localhost:" + std::to_string(receiver.port()));
    ASSERT_TRUE(destination.connect({loopback(AF_INET6, receiver.port()), loopback(AF_INET, receiver.port())}));
    char byte = 0;
    iovec datagram{&byte, 1};
    for (int i = 0; i < 10; i++) EXPECT_EQ(destination.send(&datagram, 1), 0) << i;
    EXPECT_EQ(destination.address(), "127.0.0.1 port " + std::to_string(receiver.port()));
    EXPECT_GE(receiver.receive(9), 9);

    // Nothing on either address: a send reports the refusal once both refused.
    // (Refusals are ICMP messages, which the kernel may drop when many tests
    // send at once: at least one comes, never one per send.)
    const int nothing = freeLoopbackPort(PortKind::udp);
    OscDestination refusing("localhost:" + std::to_string(nothing));
    ASSERT_TRUE(refusing.connect({loopback(AF_INET6, nothing), loopback(AF_INET, nothing)}));
    int refusals = 0;
    for (int i = 0; i < 12; i++) refusals += refusing.send(&datagram, 1) == -ECONNREFUSED;
    EXPECT_GE(refusals, 1);
    EXPECT_LE(refusals, 6);
}

TEST(BlobSender, DuplicatesAreOneDestinationAndTooManyAreCutWithOneLine) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    const std::string port = std::to_string(receiver.port());
    BlobSender sender;
    const CapturedOutput merged = CapturedOutput::of([&] {
        sender.open((port + "," + port + ", 127.0.0.1:" + port + "," + port).c_str());
        sender.send(blobAt(0.5f, 0.5f), 1.0);
    });
    EXPECT_EQ(linesOf(merged.out).size(), 1u) << merged.out;
    EXPECT_EQ(receiver.waitForBundles(3, std::chrono::milliseconds(200)).size(), 2u);

    std::string many;
    for (int i = 1; i <= 40; i++) many += (i > 1 ? ",127.0.0." : "127.0.0.") + std::to_string(i) + ":" + port;
    BlobSender crowded;
    const CapturedOutput cut = CapturedOutput::of([&] { crowded.open(many.c_str(), "--osc"); });
    EXPECT_EQ(linesOf(cut.out).size(), BlobSender::maxDestinations);
    EXPECT_EQ(cut.err, "OF: OF_LOG_ERROR: OSC: --osc names 40 destinations; only the first 16 are used\n");
}

TEST(BlobSender, ErrorLinesOfOneValueAreCapped) {
    BlobSender sender;
    const std::string commas(100000, ',');
    const CapturedOutput output = CapturedOutput::of([&] { sender.open(commas.c_str()); });
    const std::vector<std::string> lines = linesOf(output.err);
    ASSERT_EQ(lines.size(), BlobSender::maxEntryErrorLines + 1u);
    EXPECT_EQ(lines.back(), "OF: OF_LOG_ERROR: OSC: 99991 more entries of TRACKER_OSC cannot be used");
    EXPECT_FALSE(sender.isOn());
}

// A name server that never answers: open() returns at once, the other
// destinations get every frame meanwhile, and the sender can go away with
// the query open.
TEST(BlobSender, ANameServerThatNeverAnswersHoldsUpNothing) {
    UdpSocket silentServer(AF_INET);
    ASSERT_GT(silentServer.port(), 0);
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    ManualClock clock;
    auto sender = std::make_unique<BlobSender>("colortracker-5@h", clock.reader(),
                                               "127.0.0.1:" + std::to_string(silentServer.port()));
    const CapturedOutput output = CapturedOutput::of([&] {
        sender->open(("studio-pc.example:3333," + std::to_string(receiver.port())).c_str());
        EXPECT_TRUE(sender->isResolving());
        EXPECT_GE(silentServer.receive(1), 1); // the question went out
        for (int frame = 0; frame < 5; frame++) {
            sender->poll();
            sender->send(blobAt(0.5f, 0.5f), frame / 30.0);
        }
        EXPECT_EQ(receiver.waitForBundles(10).size(), 10u);
        EXPECT_TRUE(sender->isResolving());
        sender.reset();
    });
    EXPECT_EQ(linesOf(output.out).size(), 1u) << output.out;
    EXPECT_EQ(output.err, "");
}

// A tracker sending to `receiver`.
std::unique_ptr<TrackerHarness> harnessSendingTo(const OscReceiver& receiver) {
    TrackerOptions options;
    options.osc = std::to_string(receiver.port());
    std::unique_ptr<TrackerHarness> harness;
    CapturedOutput::of([&] { harness = std::make_unique<TrackerHarness>(options); });
    return harness;
}

// A 20x20 square of the initial green at (left, 60) of the shown picture.
MirroredFrame greenSquareAt(const TrackerHarness& harness, int left) {
    MirroredFrame frame = harness.blankFrame();
    for (int y = 60; y < 80; y++)
        for (int x = left; x < left + 20; x++) frame.set(x, y, {0, 255, 0});
    return frame;
}

// The tracker's values in the messages: a 20x20 square at (100, 60) of the
// shown picture in the initial green gives a blob of area 19 x 19 (the
// contour runs through the outer pixels' centres), box (100, 60, 20, 20) and
// centroid (109.5, 69.5); all of it normalized by 320 x 240.
TEST(TrackerOscOutput, SendsTheBlobOfEachNewFrameNormalizedAndNothingWithoutOne) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    const std::unique_ptr<TrackerHarness> harness = harnessSendingTo(receiver);

    harness->process(greenSquareAt(*harness, 100));
    harness->app->update(); // no new frame: nothing sent
    ASSERT_TRUE(harness->app->tracker.setWidths(9, 5, 5));
    harness->process(harness->blankFrame());

    const auto bundles = receiver.waitForBundles(4);
    ASSERT_EQ(bundles.size(), 4u);
    EXPECT_EQ(bundles[1], (OscBundle{"/colortracker/blob ifffffff 1 0.34219 0.28958 0.0047005 0.3125 0.25 0.0625 "
                                     "0.083333",
                                     "/colortracker/target iiiiii 60 255 255 5 5 5"}));
    EXPECT_EQ(bundles[3], (OscBundle{"/colortracker/lost i 2", "/colortracker/target iiiiii 60 255 255 9 5 5"}));
    EXPECT_EQ(receiver.waitForBundles(5, std::chrono::milliseconds(100)).size(), 4u);
}

// Frames handed over at once, taken half a second apart: the velocity is
// the move over the frames' own times, 32 pixels of 320 in 0.5 s.
TEST(TrackerOscOutput, VelocityComesFromTheFramesOwnTimes) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    const std::unique_ptr<TrackerHarness> harness = harnessSendingTo(receiver);

    harness->process(greenSquareAt(*harness, 100), 7.0);
    harness->process(greenSquareAt(*harness, 132), 7.5);
    const auto bundles = receiver.waitForBundles(4);
    ASSERT_EQ(bundles.size(), 4u);
    std::istringstream set(bundles[2][2]);
    std::string path, types, command;
    int session;
    float x, y, velocityX, velocityY;
    set >> path >> types >> command >> session >> x >> y >> velocityX >> velocityY;
    EXPECT_EQ(command, "set");
    EXPECT_NEAR(velocityX, 0.2, 1e-5);
    EXPECT_EQ(velocityY, 0);
}

// Once a second of the tracker's clock, the second's figures go out in a
// bundle of their own: five frames, each after one skipped, 15 to 35 ms
// after they were taken; then a second without frames.
TEST(TrackerOscOutput, SendsTheFiguresOfEachSecondOnceASecond) {
    OscReceiver receiver;
    ASSERT_TRUE(receiver.listening());
    const std::unique_ptr<TrackerHarness> harness = harnessSendingTo(receiver);
    for (double age : {0.015, 0.035, 0.020, 0.025, 0.030}) {
        harness->grabber->frameAge = age;
        harness->grabber->deliver(harness->blankFrame().cameraBytes());
        harness->process(harness->blankFrame());
    }
    harness->statsSeconds = 0.999;
    harness->app->update();
    harness->statsSeconds = 1.0;
    harness->app->update();
    harness->statsSeconds = 2.25;
    harness->app->update();
    const auto bundles = receiver.waitForBundles(12);
    ASSERT_EQ(bundles.size(), 12u);
    EXPECT_EQ(bundles[10], (OscBundle{"/colortracker/stats fffi 5 25 35 5"}));
    EXPECT_EQ(bundles[11], (OscBundle{"/colortracker/stats fffi 0 0 0 0"}));
    EXPECT_EQ(receiver.waitForBundles(13, std::chrono::milliseconds(100)).size(), 12u);
}

} // namespace
