// Control of the tracker over OSC: which messages become commands and which
// are ignored with what reason, the listen addresses, a real liblo sender
// reaching the sockets, the pace of the log under a flood, and the tracker
// applying each command as its key or click would.
#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "FreePort.h"
#include "oscAddresses.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "TrackerHarness.h"
#include "oscControlInput.h"

namespace {

using Kind = ControlCommand::Kind;

// An argument of a test message.
struct Arg {
    char type; // 'i', 'f', 'd', 'h', 's'
    double value;
    const char* text = "sixty"; // of 's'
};

std::vector<unsigned char> serialised(const char* path, const std::vector<Arg>& args) {
    lo_message message = lo_message_new();
    for (const Arg& arg : args) {
        switch (arg.type) {
        case 'i': lo_message_add_int32(message, static_cast<int>(arg.value)); break;
        case 'f': lo_message_add_float(message, static_cast<float>(arg.value)); break;
        case 'd': lo_message_add_double(message, arg.value); break;
        case 'h': lo_message_add_int64(message, static_cast<int64_t>(arg.value)); break;
        default: lo_message_add_string(message, arg.text); break;
        }
    }
    size_t size = 0;
    void* data = lo_message_serialise(message, path, nullptr, &size);
    std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    free(data);
    lo_message_free(message);
    return bytes;
}

std::vector<unsigned char> bundleOf(const std::vector<std::vector<unsigned char>>& elements) {
    std::vector<unsigned char> bytes = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (const auto& element : elements) {
        const size_t n = element.size();
        bytes.insert(bytes.end(), {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                                   static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
        bytes.insert(bytes.end(), element.begin(), element.end());
    }
    return bytes;
}

ControlDatagram decode(const std::vector<unsigned char>& bytes) { return decodeControlDatagram(bytes.data(), bytes.size()); }

struct MessageCase {
    const char* path;
    std::vector<Arg> args;
    // A command, or (kind ignored) the reason's start.
    std::optional<ControlCommand> command;
    std::string reason;
};

ControlCommand command(Kind kind, double a = 0, double b = 0, double c = 0) { return {kind, {a, b, c}, ""}; }

const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

TEST(OscControlMessages, BecomeCommandsOrAreIgnoredWithTheReason) {
    const std::string target = "/colortracker/set/target takes hue 0-180, saturation 0-255, brightness 0-255";
    const std::string widths = "/colortracker/set/widths takes hue 0-180, saturation 0-100, brightness 0-100";
    const std::string view = "/colortracker/set/view takes a view 1-4";
    const std::string pick = "/colortracker/pick takes x and y 0-1";
    const std::string orientation = "/colortracker/set/orientation takes mirror, none, flip or rotate180";
    const std::string set = "/colortracker/camera/set takes a control's name and a whole number";
    const auto cameraSet = [](double value) { return ControlCommand{Kind::cameraSet, {value, 0, 0}, "sixty"}; };
    const std::vector<MessageCase> cases = {
        // Ints, floats (as Pd and TouchOSC send), doubles and int64, at the bounds.
        {"/colortracker/set/target", {{'i', 30}, {'i', 200}, {'i', 90}}, command(Kind::target, 30, 200, 90), ""},
        {"/colortracker/set/target", {{'f', 180}, {'f', 255}, {'f', 0}}, command(Kind::target, 180, 255, 0), ""},
        {"/colortracker/set/target", {{'f', 59.6}, {'d', 0.4}, {'h', 255}}, command(Kind::target, 60, 0, 255), ""},
        {"/colortracker/set/widths", {{'i', 180}, {'f', 100}, {'i', 0}}, command(Kind::widths, 180, 100, 0), ""},
        {"/colortracker/set/view", {{'i', 1}}, command(Kind::view, 1), ""},
        {"/colortracker/set/view", {{'f', 4}}, command(Kind::view, 4), ""},
        {"/colortracker/pick", {{'f', 0.25}, {'f', 0.75}}, command(Kind::pick, 0.25, 0.75), ""},
        {"/colortracker/pick", {{'i', 1}, {'i', 0}}, command(Kind::pick, 1, 0), ""},
        {"/colortracker/keep", {}, command(Kind::keep), ""},
        {"/colortracker/set/huewrap", {{'i', 1}}, command(Kind::hueWrap, 1), ""},
        {"/colortracker/set/huewrap", {{'f', 0}}, command(Kind::hueWrap, 0), ""},
        {"/colortracker/set/orientation", {{'s', 0, "mirror"}}, command(Kind::orientation, 0), ""},
        {"/colortracker/set/orientation", {{'s', 0, "none"}}, command(Kind::orientation, 1), ""},
        {"/colortracker/set/orientation", {{'s', 0, "flip"}}, command(Kind::orientation, 2), ""},
        {"/colortracker/set/orientation", {{'s', 0, "rotate180"}}, command(Kind::orientation, 3), ""},
        {"/colortracker/camera/lock", {}, command(Kind::cameraLock), ""},
        {"/colortracker/camera/unlock", {}, command(Kind::cameraUnlock), ""},
        {"/colortracker/camera/list", {}, command(Kind::cameraList), ""},
        // A camera control's name, then its value (the camera's range is the tracker's to check).
        {"/colortracker/camera/set", {{'s', 0}, {'i', -5}}, cameraSet(-5), ""},
        {"/colortracker/camera/set", {{'s', 0}, {'f', 299.6}}, cameraSet(300), ""},
        {"/colortracker/camera/set", {{'s', 0}, {'h', 2147483647}}, cameraSet(2147483647), ""},
        {"/colortracker/camera/set", {{'s', 0}, {'h', 2147483648}}, {}, set + "; argument 2 is 2.14748e+09"},
        {"/colortracker/camera/set", {{'i', 1}, {'i', 5}}, {}, set + "; argument 1 is of type 'i'"},
        {"/colortracker/camera/set", {{'s', 0}, {'s', 0}}, {}, set + "; argument 2 is of type 's'"},
        {"/colortracker/camera/set", {{'s', 0}}, {}, set + ", not 1 argument"},
        {"/colortracker/camera/lock", {{'i', 1}}, {}, "/colortracker/camera/lock takes no arguments, not 1 argument"},
        // Out of range, just past each bound, and values that are no number.
        {"/colortracker/set/target", {{'i', 181}, {'i', 0}, {'i', 0}}, {}, target + "; argument 1 is 181"},
        {"/colortracker/set/target", {{'i', 0}, {'i', 256}, {'i', 0}}, {}, target + "; argument 2 is 256"},
        {"/colortracker/set/target", {{'i', 0}, {'i', 0}, {'f', -0.6}}, {}, target + "; argument 3 is -0.6"},
        {"/colortracker/set/target", {{'f', 180.5}, {'i', 0}, {'i', 0}}, {}, target + "; argument 1 is 180.5"},
        {"/colortracker/set/target", {{'f', nan}, {'i', 0}, {'i', 0}}, {}, target + "; argument 1 is nan"},
        {"/colortracker/set/widths", {{'i', 5}, {'i', 101}, {'i', 5}}, {}, widths + "; argument 2 is 101"},
        {"/colortracker/set/view", {{'i', 0}}, {}, view + "; argument 1 is 0"},
        {"/colortracker/set/view", {{'i', 5}}, {}, view + "; argument 1 is 5"},
        {"/colortracker/pick", {{'f', 1.01}, {'f', 0.5}}, {}, pick + "; argument 1 is 1.01"},
        {"/colortracker/pick", {{'f', 0.5}, {'d', infinity}}, {}, pick + "; argument 2 is inf"},
        {"/colortracker/set/huewrap", {{'i', 2}}, {}, "/colortracker/set/huewrap takes 0 or 1; argument 1 is 2"},
        {"/colortracker/set/orientation", {{'s', 0, "Mirror"}}, {}, orientation + "; argument 1 is not one of them"},
        {"/colortracker/set/orientation", {{'i', 1}}, {}, orientation + "; argument 1 is of type 'i'"},
        {"/colortracker/set/orientation", {{'s', 0, "flip"}, {'s', 0, "flip"}}, {}, orientation + ", not 2 arguments"},
        // Wrong types, missing and extra arguments, unknown addresses.
        {"/colortracker/set/target", {{'s', 0}, {'i', 0}, {'i', 0}}, {}, target + "; argument 1 is of type 's'"},
        {"/colortracker/set/target", {{'i', 60}, {'i', 255}}, {}, target + ", not 2 arguments"},
        {"/colortracker/set/view", {{'i', 1}, {'i', 2}}, {}, view + ", not 2 arguments"},
        {"/colortracker/set/view", {}, {}, view + ", not 0 arguments"},
        {"/colortracker/keep", {{'i', 1}}, {}, "/colortracker/keep takes no arguments, not 1 argument"},
        {"/colortracker/set/Target", {{'i', 1}, {'i', 1}, {'i', 1}}, {}, "/colortracker/set/Target: unknown address"},
        {"/colortracker/set", {}, {}, "/colortracker/set: unknown address"},
        // An address from the network cannot forge a log line or drive a terminal.
        {"/colortracker/x\nOF: OF_LOG_ERROR: forged\x1b[2J", {}, {},
         "/colortracker/x\\nOF: OF_LOG_ERROR: forged\\x1b[2J: unknown address"},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with " + std::to_string(c.args.size()) + " arguments, " +
                     (c.command ? "taken" : c.reason));
        const ControlDatagram result = decode(serialised(c.path, c.args));
        if (c.command) {
            EXPECT_EQ(result.commands, std::vector<ControlCommand>{*c.command});
            EXPECT_TRUE(result.ignored.empty()) << result.ignored.front();
        } else {
            EXPECT_TRUE(result.commands.empty());
            EXPECT_EQ(result.ignored, std::vector<std::string>{c.reason});
        }
    }
}

TEST(OscControlMessages, ADatagramIsTakenWholeOrNotAtAll) {
    const auto view2 = serialised("/colortracker/set/view", {{'i', 2}});
    const auto keep = serialised("/colortracker/keep", {});
    std::vector<unsigned char> cutShort = view2;
    cutShort.resize(cutShort.size() - 4);
    std::vector<unsigned char> badLength = bundleOf({view2});
    badLength[19] += 4;
    const auto nested = bundleOf({bundleOf({bundleOf({bundleOf({bundleOf({keep})})})})});

    struct DatagramCase {
        std::string name;
        std::vector<unsigned char> bytes;
        std::vector<ControlCommand> commands;
        std::vector<std::string> ignored;
    };
    const std::vector<DatagramCase> cases = {
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, {}, {"a datagram of 6 bytes that is no OSC message"}},
        {"empty", {}, {}, {"a datagram of 0 bytes that is no OSC message"}},
        {"a message cut short",
         cutShort,
         {},
         {"a datagram of " + std::to_string(cutShort.size()) + " bytes that is no OSC message"}},
        {"a bundle of two", bundleOf({view2, keep}), {command(Kind::view, 2), command(Kind::keep)}, {}},
        // A datagram is taken whole or not at all: nothing of a bundle
        // with a fault anywhere, however good its other elements.
        {"a bundle with a bad message",
         bundleOf({serialised("/colortracker/set/view", {{'i', 9}}), keep}),
         {},
         {"/colortracker/set/view takes a view 1-4; argument 1 is 9"}},
        {"a bundle with a good message, then one of an unknown address",
         bundleOf({keep, serialised("/colortracker/nothing", {})}),
         {},
         {"/colortracker/nothing: unknown address"}},
        {"an element longer than the bundle", badLength, {}, {"a bundle whose element lengths do not add up"}},
        {"a good element, then one longer than the bundle",
         [&] {
             std::vector<unsigned char> bytes = bundleOf({keep, view2});
             bytes[16 + 4 + keep.size() + 3] += 4;
             return bytes;
         }(),
         {},
         {"a bundle whose element lengths do not add up"}},
        {"a good element, then one that is no OSC",
         bundleOf({keep, {'h', 'e', 'l', 'o'}}),
         {},
         {"a datagram of 4 bytes that is no OSC message"}},
        {"a good bundle, then one too deep", bundleOf({bundleOf({keep}), nested}), {}, {"a bundle nested more than 4 deep"}},
        {"an empty bundle", bundleOf({}), {}, {}},
        {"bundles five deep", nested, {}, {"a bundle nested more than 4 deep"}},
        {"bundles four deep", bundleOf({bundleOf({bundleOf({bundleOf({keep})})})}), {command(Kind::keep)}, {}},
    };
    for (const DatagramCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ControlDatagram result = decode(c.bytes);
        EXPECT_EQ(result.commands, c.commands);
        EXPECT_EQ(result.ignored, c.ignored);
    }
}

// What only the tracker can judge is checked with the rest of the datagram:
// a refused command keeps the others beside it from being applied. The
// check may ask the camera, so a datagram refused already is not checked.
TEST(OscControlMessages, TheTrackersCheckIsPartOfTheDatagramsCheck) {
    int checks = 0;
    const ControlCheck refuseCameraSet = [&checks](const ControlCommand& command) {
        checks++;
        return command.kind == Kind::cameraSet ? "no such setting \"" + command.name + "\"" : std::string();
    };
    const auto view2 = serialised("/colortracker/set/view", {{'i', 2}});
    const auto set = serialised("/colortracker/camera/set", {{'s', 0}, {'i', 1}});
    const ControlDatagram both = decodeControlDatagram(bundleOf({view2, set}).data(), bundleOf({view2, set}).size(),
                                                       refuseCameraSet);
    EXPECT_TRUE(both.commands.empty());
    EXPECT_EQ(both.ignored, std::vector<std::string>{"no such setting \"sixty\""});
    const ControlDatagram viewOnly = decodeControlDatagram(view2.data(), view2.size(), refuseCameraSet);
    EXPECT_EQ(viewOnly.commands, std::vector<ControlCommand>{command(Kind::view, 2)});

    checks = 0;
    const auto badView = bundleOf({serialised("/colortracker/set/view", {{'i', 9}}), set});
    const ControlDatagram refused = decodeControlDatagram(badView.data(), badView.size(), refuseCameraSet);
    EXPECT_TRUE(refused.commands.empty());
    EXPECT_EQ(refused.ignored, std::vector<std::string>{"/colortracker/set/view takes a view 1-4; argument 1 is 9"});
    EXPECT_EQ(checks, 0);
}

// What a parsed host binds to, read back from its socket address: "ADDRESS port N".
std::string boundTo(const ListenAddress::Host& host) {
    char text[INET6_ADDRSTRLEN] = "";
    int port = 0;
    if (host.socketAddress.ss_family == AF_INET && host.length == sizeof(sockaddr_in)) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&host.socketAddress);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (host.socketAddress.ss_family == AF_INET6 && host.length == sizeof(sockaddr_in6)) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&host.socketAddress);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    } else {
        return "no IPv4 or IPv6 socket address";
    }
    return std::string(text) + " port " + std::to_string(port);
}

TEST(OscListenAddresses, ABarePortIsTheLoopbackAndAHostMustBeNumeric) {
    struct Case {
        std::string text;
        std::vector<std::string> hosts; // as written, for the log; empty: refused
        std::vector<std::string> bound; // what each binds to
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"9000", {"127.0.0.1", "::1"}, {"127.0.0.1 port 9000", "::1 port 9000"}, ""},
        {"localhost:9000", {"127.0.0.1", "::1"}, {"127.0.0.1 port 9000", "::1 port 9000"}, ""},
        {"0.0.0.0:9000", {"0.0.0.0"}, {"0.0.0.0 port 9000"}, ""},
        {"192.168.1.20:9000", {"192.168.1.20"}, {"192.168.1.20 port 9000"}, ""},
        {"[::]:9000", {"::"}, {":: port 9000"}, ""},
        {"[::1]:9000", {"::1"}, {"::1 port 9000"}, ""},
        {"[0:0::1]:9000", {"0:0::1"}, {"::1 port 9000"}, ""},
        {"studio-pc:9000", {}, {}, "the host is not a numeric address (0.0.0.0 or [::] listens on every interface)"},
        {"70000", {}, {}, "the port is not a number from 1 to 65535"},
        {"", {}, {}, "the port is not a number from 1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ofResult<ListenAddress> address = parseListenAddress(c.text);
        if (c.hosts.empty()) {
            ASSERT_FALSE(address);
            EXPECT_EQ(address.error().reason, c.reason);
        } else {
            ASSERT_TRUE(address) << address.error().reason;
            std::vector<std::string> hosts, bound;
            for (const ListenAddress::Host& host : address->hosts) {
                hosts.push_back(host.text);
                bound.push_back(boundTo(host));
            }
            EXPECT_EQ(hosts, c.hosts);
            EXPECT_EQ(bound, c.bound);
            EXPECT_EQ(address->port, 9000);
        }
    }
}

// Polls the input until it returns commands, for at most two seconds.
std::vector<ControlCommand> commandsFrom(OscControlInput& input) {
    const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(2));
    std::vector<ControlCommand> commands;
    while (commands.empty() && std::chrono::steady_clock::now() < deadline) commands = input.poll();
    return commands;
}

TEST(OscControlInput, TakesALibloSendersMessagesOnEachLoopbackAddress) {
    const int port = freeLoopbackPort(PortKind::udp);
    OscControlInput input;
    const CapturedOutput opened = CapturedOutput::of([&] { ASSERT_TRUE(input.open(std::to_string(port))); });
    const std::string p = std::to_string(port);
    EXPECT_EQ(opened.out, "OF: OF_LOG_WARNING: OSC: taking control messages on 127.0.0.1 port " + p + ", ::1 port " +
                              p + "; anyone who can reach it can change the target\n");

    // liblo's sender reaches IPv4 only: the message it encodes goes to ::1
    // through a socket of the test's own.
    lo_address address = lo_address_new("127.0.0.1", p.c_str());
    ASSERT_EQ(lo_send(address, "/colortracker/set/target", "fff", 30.0f, 128.0f, 250.0f), 48);
    lo_address_free(address);
    EXPECT_EQ(commandsFrom(input), std::vector<ControlCommand>{command(Kind::target, 30, 128, 250)});

    const std::vector<unsigned char> message = serialised("/colortracker/set/view", {{'f', 2}});
    const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    loopback.sin6_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback),
              static_cast<ssize_t>(message.size()));
    close(fd);
    EXPECT_EQ(commandsFrom(input), std::vector<ControlCommand>{command(Kind::view, 2)});
}

TEST(OscControlInput, RefusesAPortInUseWithOneLine) {
    const int port = freeLoopbackPort(PortKind::udp);
    OscControlInput first, second;
    CapturedOutput::of([&] { ASSERT_TRUE(first.open("127.0.0.1:" + std::to_string(port))); });
    const CapturedOutput refused =
        CapturedOutput::of([&] { EXPECT_FALSE(second.open("127.0.0.1:" + std::to_string(port))); });
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "OF: OF_LOG_ERROR: OSC: cannot take control messages on \"127.0.0.1:" +
                               std::to_string(port) + "\": cannot listen on 127.0.0.1 port " + std::to_string(port) +
                               ": Address already in use\n");
    EXPECT_FALSE(second.isOpen());
}

// What the log says of where control messages are taken: every interface
// is said to let every host that reaches the machine in; a loopback address
// taken by another program is named in one error line, since a client may
// reach that program in place of the tracker.
TEST(OscControlInput, SaysWhoCanReachItAndNamesALoopbackAddressTakenByAnother) {
    const std::string p = std::to_string(freeLoopbackPort(PortKind::udp));
    const std::string everyHost = "; every host that can reach this machine can now change the target\n";
    for (const auto& wildcard : {std::pair<std::string, std::string>{"0.0.0.0:" + p, "0.0.0.0 port " + p},
                                 {"[::]:" + p, ":: port " + p}}) {
        OscControlInput input;
        const CapturedOutput opened = CapturedOutput::of([&] { EXPECT_TRUE(input.open(wildcard.first)); });
        EXPECT_EQ(opened.out, "OF: OF_LOG_WARNING: OSC: taking control messages on " + wildcard.second + everyHost);
    }

    // Another program on ::1 of the port.
    ofUniqueFd other = bindIpv6Loopback(PortKind::udp, std::stoi(p));
    ASSERT_TRUE(other.isValid());
    OscControlInput input;
    const CapturedOutput opened = CapturedOutput::of([&] { EXPECT_TRUE(input.open(p)); });
    EXPECT_EQ(opened.err, "OF: OF_LOG_ERROR: OSC: ::1 port " + p +
                              " is taken by another program: a client that sends there (localhost may resolve to ::1 "
                              "first) reaches that program, not the tracker\n");
    EXPECT_EQ(opened.out, "OF: OF_LOG_WARNING: OSC: taking control messages on 127.0.0.1 port " + p +
                              "; anyone who can reach it can change the target\n");
}

// The pace of the log: an input on a free loopback port, whose clock the
// test moves, and a liblo sender to it.
class OscControlInputLog : public testing::Test {
protected:
    void SetUp() override {
        CapturedOutput::of([&] { ASSERT_TRUE(input_.open("127.0.0.1:" + std::to_string(port_))); });
    }
    void TearDown() override { lo_address_free(sender_); }

    const int port_ = freeLoopbackPort(PortKind::udp);
    double now_ = 100;
    OscControlInput input_{[this] { return now_; }};
    const lo_address sender_ = lo_address_new("127.0.0.1", std::to_string(port_).c_str());
};

// A flood of bad datagrams: each pass reads a bounded number, the log gives
// the first at once and then one line per ten seconds, and a good message
// in the middle of it still comes through.
TEST_F(OscControlInputLog, AFloodIsReadInBoundedPassesAndLoggedInAFewLines) {
    constexpr int flood = 200; // fits the socket's buffer
    for (int i = 0; i < flood; i++) {
        if (i == flood / 2) lo_send(sender_, "/colortracker/set/view", "i", 3);
        lo_send(sender_, "/colortracker/set/view", "i", 7);
    }

    std::vector<ControlCommand> taken;
    int passes = 0;
    const CapturedOutput log = CapturedOutput::of([&] {
        for (; passes < 20; passes++) {
            for (const ControlCommand& c : input_.poll()) taken.push_back(c);
            now_ += 1;
        }
    });
    EXPECT_EQ(taken, std::vector<ControlCommand>{command(Kind::view, 3)});
    const std::string bad = "/colortracker/set/view takes a view 1-4; argument 1 is 7";
    EXPECT_EQ(log.out, "OF: OF_LOG_WARNING: OSC: ignored a control message: " + bad +
                           "\nOF: OF_LOG_WARNING: OSC: ignored " + std::to_string(flood - 1) +
                           " more control messages in 10 s; the last: " + bad + "\n");
}

// The summary closes the window: with nothing more coming, no line follows
// it however long the input is polled, and the next bad message is logged
// at once with its reason, not counted into a summary.
TEST_F(OscControlInputLog, TheSummaryEndsItsWindowAndTheNextBadMessageIsLoggedAtOnce) {
    // The keep after the bad ones tells when all of them have been read.
    const auto sendBadThenKeep = [&](int bad) {
        for (int i = 0; i < bad; i++) lo_send(sender_, "/colortracker/set/view", "i", 7);
        lo_send(sender_, "/colortracker/keep", "");
        return commandsFrom(input_);
    };
    const std::string ignored = "OF: OF_LOG_WARNING: OSC: ignored ";
    const std::string bad = "/colortracker/set/view takes a view 1-4; argument 1 is 7";

    const CapturedOutput flood = CapturedOutput::of([&] {
        EXPECT_EQ(sendBadThenKeep(3), std::vector<ControlCommand>{command(Kind::keep)});
        for (; now_ < 145; now_ += 1) input_.poll();
    });
    EXPECT_EQ(flood.out, ignored + "a control message: " + bad + "\n" + ignored +
                             "2 more control messages in 10 s; the last: " + bad + "\n");

    const CapturedOutput next = CapturedOutput::of(
        [&] { EXPECT_EQ(sendBadThenKeep(1), std::vector<ControlCommand>{command(Kind::keep)}); });
    EXPECT_EQ(next.out, ignored + "a control message: " + bad + "\n");
}

// The messages ignored in a window that the end cuts short are counted in
// one last line when the input closes, not lost.
TEST_F(OscControlInputLog, TheEndLogsWhatItsLastWindowCounted) {
    const std::string bad = "/colortracker/set/view takes a view 1-4; argument 1 is 7";
    const std::string ignored = "OF: OF_LOG_WARNING: OSC: ignored ";
    const CapturedOutput flood = CapturedOutput::of([&] {
        for (int i = 0; i < 4; i++) lo_send(sender_, "/colortracker/set/view", "i", 7);
        lo_send(sender_, "/colortracker/keep", "");
        EXPECT_EQ(commandsFrom(input_), std::vector<ControlCommand>{command(Kind::keep)});
        now_ += 9;
        input_.poll();
    });
    EXPECT_EQ(flood.out, ignored + "a control message: " + bad + "\n");
    EXPECT_EQ(CapturedOutput::of([&] { input_.close(); }).out,
              ignored + "3 more control messages before the end; the last: " + bad + "\n");
    EXPECT_FALSE(input_.isOpen());
    EXPECT_EQ(CapturedOutput::of([&] { input_.close(); }).out, "");
}

TEST(OscControlInput, ReadsAtMostABoundedNumberOfDatagramsInOnePass) {
    const int port = freeLoopbackPort(PortKind::udp);
    OscControlInput input;
    CapturedOutput::of([&] { ASSERT_TRUE(input.open("127.0.0.1:" + std::to_string(port))); });
    lo_address address = lo_address_new("127.0.0.1", std::to_string(port).c_str());
    for (int i = 0; i < OscControlInput::maxDatagramsPerPass + 10; i++) lo_send(address, "/colortracker/keep", "");
    lo_address_free(address);
    const std::vector<ControlCommand> first = commandsFrom(input);
    // The datagrams may still be on their way: the first pass takes at most the bound.
    EXPECT_LE(first.size(), static_cast<size_t>(OscControlInput::maxDatagramsPerPass));
    size_t total = first.size();
    const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(2));
    while (total < OscControlInput::maxDatagramsPerPass + 10u && std::chrono::steady_clock::now() < deadline)
        total += input.poll().size();
    EXPECT_EQ(total, OscControlInput::maxDatagramsPerPass + 10u);
}

// A set-up tracker taking control messages on `port`; none (with the
// failure) when it does not listen.
std::unique_ptr<TrackerHarness> listeningTracker(const std::string& port) {
    TrackerOptions options;
    options.listen = port;
    std::unique_ptr<TrackerHarness> harness;
    const CapturedOutput setUp = CapturedOutput::of([&] { harness = std::make_unique<TrackerHarness>(options); });
    if (harness->app->tracker.controlInput().isOpen()) return harness;
    ADD_FAILURE() << setUp.err;
    return nullptr;
}

// The tracker with a listen address applies each message before its next
// frame, as the key or click it stands for; a bad one changes nothing.
TEST(TrackerOscControl, AppliesEachMessageAsItsKeyOrClickAndABadOneChangesNothing) {
    const std::string port = std::to_string(freeLoopbackPort(PortKind::udp));
    const std::unique_ptr<TrackerHarness> harness = listeningTracker(port);
    ASSERT_TRUE(harness);
    Tracker& app = harness->app->tracker;

    // Red at the shown picture's (160, 60) and blue at its last pixel.
    MirroredFrame frame = harness->blankFrame({0, 255, 0});
    frame.set(160, 60, {255, 0, 0});
    frame.set(319, 239, {0, 0, 255});
    harness->process(frame);

    lo_address address = lo_address_new("127.0.0.1", port.c_str());
    // Sends, then runs updates until the tracker took it (at most 2 s).
    const auto sendThen = [&](const std::function<void()>& send, const std::function<bool()>& taken) {
        send();
        const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(2));
        do harness->app->update();
        while (!taken() && std::chrono::steady_clock::now() < deadline);
        return taken();
    };
    const auto target = [&] {
        return std::vector<int>{app.colour().targetHue, app.colour().targetSat, app.colour().targetBri};
    };
    const auto widths = [&] {
        return std::vector<int>{app.colour().hueWidth, app.colour().satWidth, app.colour().briWidth};
    };

    EXPECT_TRUE(sendThen([&] { lo_send(address, "/colortracker/set/target", "fff", 30.0f, 128.0f, 250.0f); },
                         [&] {
                             return target() == std::vector<int>{30, 128, 250};
                         }));
    EXPECT_TRUE(sendThen([&] { lo_send(address, "/colortracker/set/widths", "iii", 9, 8, 7); },
                         [&] {
                             return widths() == std::vector<int>{9, 8, 7};
                         }));
    EXPECT_TRUE(sendThen([&] { lo_send(address, "/colortracker/set/view", "i", 3); },
                         [&] { return app.showHue() && !app.showCamera() && !app.showHsv() && !app.showSat(); }));
    EXPECT_TRUE(sendThen([&] { lo_send(address, "/colortracker/pick", "ff", 0.5f, 0.25f); },
                         [&] {
                             return target() == std::vector<int>{0, 255, 255};
                         }));
    EXPECT_TRUE(sendThen([&] { lo_send(address, "/colortracker/pick", "ii", 1, 1); },
                         [&] {
                             return target() == std::vector<int>{120, 255, 255};
                         }));
    EXPECT_TRUE(sendThen([&] { lo_send(address, "/colortracker/set/huewrap", "i", 1); },
                         [&] { return app.colour().hueWrap; }));
    EXPECT_TRUE(sendThen([&] { lo_send(address, "/colortracker/set/huewrap", "i", 0); },
                         [&] { return !app.colour().hueWrap; }));
    EXPECT_TRUE(sendThen([&] { lo_send(address, "/colortracker/set/orientation", "s", "rotate180"); },
                         [&] { return app.orientation() == ofxCvOrientation::rotate180; }));

    // Bad messages, then a good one: only the good one is applied.
    const CapturedOutput log = CapturedOutput::of([&] {
        lo_send(address, "/colortracker/set/target", "iii", 200, 0, 0);
        lo_send(address, "/colortracker/set/target", "ii", 10, 10);
        lo_send(address, "/colortracker/set/target", "sii", "ten", 10, 10);
        EXPECT_TRUE(
            sendThen([&] { lo_send(address, "/colortracker/set/view", "i", 1); }, [&] { return app.showCamera(); }));
    });
    EXPECT_EQ(target(), (std::vector<int>{120, 255, 255}));
    EXPECT_EQ(log.out.rfind("OF: OF_LOG_WARNING: OSC: ignored a control message: /colortracker/set/target", 0), 0u)
        << log.out;
    lo_address_free(address);
}

// Before the first frame there is no picture: a pick is refused with the
// reason, as any other bad message, and changes nothing (nor does a click).
TEST(TrackerOscControl, APickBeforeTheFirstFrameIsRefusedWithTheReason) {
    const std::string port = std::to_string(freeLoopbackPort(PortKind::udp));
    const std::unique_ptr<TrackerHarness> harness = listeningTracker(port);
    ASSERT_TRUE(harness);
    const TrackerColour before = harness->app->tracker.colour();

    lo_address address = lo_address_new("127.0.0.1", port.c_str());
    lo_send(address, "/colortracker/pick", "ff", 0.5f, 0.5f);
    lo_address_free(address);
    // Updates until the message was taken and said something (at most 2 s).
    std::string log;
    const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(2));
    while (log.empty() && std::chrono::steady_clock::now() < deadline)
        log += CapturedOutput::of([&] { harness->app->update(); }).out;
    harness->app->mousePressed(10, 10, 0);

    EXPECT_EQ(harness->app->tracker.colour(), before);
    EXPECT_EQ(log, "OF: OF_LOG_WARNING: OSC: ignored a control message: /colortracker/pick before the first frame: "
                   "there is no picture to pick from yet\n");
}

// A file (here the script) has no camera settings: each command is refused
// with one line.
TEST(TrackerCameraFile, EachCameraCommandGetsOneLineAndChangesNothing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/colortracker/camera/lock", ""},
        {"/colortracker/camera/unlock", ""},
        {"/colortracker/camera/set", "Brightness"},
        {"/colortracker/camera/list", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string port = std::to_string(freeLoopbackPort(PortKind::udp));
        const std::unique_ptr<TrackerHarness> harness = listeningTracker(port);
        ASSERT_TRUE(harness);
        lo_address address = lo_address_new("127.0.0.1", port.c_str());
        if (c.second.empty())
            lo_send(address, c.first.c_str(), "");
        else
            lo_send(address, c.first.c_str(), "si", c.second.c_str(), 1);
        lo_address_free(address);
        std::string log;
        const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(2));
        while (log.empty() && std::chrono::steady_clock::now() < deadline)
            log += CapturedOutput::of([&] { harness->app->update(); }).out;
        EXPECT_EQ(log, "OF: OF_LOG_WARNING: OSC: ignored a control message: " + c.first +
                           ": the source is not a camera; it has no settings\n");
    }
}

} // namespace
