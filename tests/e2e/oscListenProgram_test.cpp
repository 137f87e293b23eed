// The real program without a window, as a service would run it, saying in
// its log who can reach its control port and where a list of destinations
// came from: every interface lets every host in; ::1 of the port taken by
// another program gets one error line naming it; a list too long is named
// as the option, the variable or the config file's key; and a control
// message cannot forge a log line.
#include <lo/lo.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AppUnderTest.h"
#include "ChildProcess.h"
#include "FreePort.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "ReadFile.h"
#include "TempDirectory.h"

namespace {

using namespace std::chrono_literals;

// 17 destinations, one more than are used.
std::string seventeenDestinations() {
    std::string list;
    for (int i = 1; i <= 17; i++) list += (i > 1 ? ",127.0.0." : "127.0.0.") + std::to_string(i) + ":9";
    return list;
}

// Polls the file until it holds `text`, at most `timeout`.
bool fileHolds(const std::string& path, const std::string& text, std::chrono::milliseconds timeout = 10s) {
    return eventually([&] { return readFile(path).find(text) != std::string::npos; }, timeout);
}

struct ListenRun {
    std::string name;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string configFile; // colortracker.conf's text; empty: none
    bool takeIpv6Loopback;  // another program holds ::1 of the listen port
    std::vector<std::string> outLines, errLines; // each a line that must be in the output
};

void PrintTo(const ListenRun& run, std::ostream* out) { *out << run.name; }

class OscListenProgram : public testing::TestWithParam<ListenRun> {};

TEST_P(OscListenProgram, SaysWhoCanReachItWhereTheListCameFromAndEscapesWhatCame) {
    const ListenRun& run = GetParam();
    TempDirectory files("colortracker-listen");
    std::string error;
    ASSERT_TRUE(files.create(error)) << error;
    const std::string source = files.file("source.png");
    ASSERT_TRUE(AppUnderTest::writeShownPicture(cv::Mat(240, 320, CV_8UC3, cv::Scalar(30, 40, 60)), source));
    const std::string port = std::to_string(freeLoopbackPort(PortKind::udp));
    const auto expand = [&](std::string text) {
        for (size_t at; (at = text.find("PORT")) != std::string::npos;) text.replace(at, 4, port);
        return text;
    };
    if (!run.configFile.empty()) {
        ASSERT_EQ(::mkdir(files.file("config").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir(files.file("config/colortracker").c_str(), 0700), 0);
        std::ofstream(files.file("config/colortracker/colortracker.conf")) << expand(run.configFile);
    }

    ofUniqueFd other;
    if (run.takeIpv6Loopback) {
        other = bindIpv6Loopback(PortKind::udp, std::stoi(port));
        ASSERT_TRUE(other.isValid());
    }

    ChildProcess program;
    ChildProcess::Launch launch;
    launch.argv = {COLORTRACKER_BINARY, "--headless", "--source=" + source};
    for (const std::string& argument : run.arguments) launch.argv.push_back(expand(argument));
    launch.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "TRACKER_OSC", "TRACKER_LISTEN"};
    launch.setEnv = {{"HOME", files.path()}, {"XDG_CONFIG_HOME", files.file("config")}};
    for (const auto& [name, value] : run.environment) launch.setEnv[name] = expand(value);
    launch.stdoutPath = files.file("stdout.txt");
    launch.stderrPath = files.file("stderr.txt");
    ASSERT_TRUE(program.start(launch, error)) << error;

    // A control message whose address would forge a line and clear a terminal.
    EXPECT_TRUE(fileHolds(files.file("stdout.txt"), "OSC: taking control messages on")) << readFile(launch.stderrPath);
    const std::string ignored = "OSC: ignored a control message: /x\\nOF: OF_LOG_ERROR: forged\\x1b[2J: unknown address";
    lo_address tracker = lo_address_new("127.0.0.1", port.c_str());
    // A datagram may be lost: it goes again every second, ten times at most.
    for (int i = 0; i < 10; i++) {
        lo_send(tracker, "/x\nOF: OF_LOG_ERROR: forged\x1b[2J", "");
        if (fileHolds(launch.stdoutPath, ignored, 1s)) break;
    }
    lo_address_free(tracker);

    const ChildProcess::ExitStatus status = program.stop();
    EXPECT_TRUE(status.succeeded()) << status.describe();
    const std::string out = readFile(launch.stdoutPath), err = readFile(launch.stderrPath);
    EXPECT_NE(out.find(ignored), std::string::npos) << out;
    EXPECT_EQ(out.find("\nOF: OF_LOG_ERROR: forged"), std::string::npos) << out;
    EXPECT_EQ(err.find("forged"), std::string::npos) << err;
    for (const std::string& line : run.outLines) EXPECT_NE(out.find(expand(line) + "\n"), std::string::npos) << out;
    for (const std::string& line : run.errLines) EXPECT_NE(err.find(expand(line) + "\n"), std::string::npos) << err;
}

const std::string tooMany = " names 17 destinations; only the first 16 are used";

INSTANTIATE_TEST_SUITE_P(
    Runs, OscListenProgram,
    testing::Values(
        ListenRun{"loopbackTakenAndTheOption",
                  {"--listen=PORT", "--osc=" + seventeenDestinations()},
                  {},
                  "",
                  true,
                  {"OF: OF_LOG_WARNING: OSC: taking control messages on 127.0.0.1 port PORT; anyone who can reach it "
                   "can change the target"},
                  {"OF: OF_LOG_ERROR: OSC: ::1 port PORT is taken by another program: a client that sends there "
                   "(localhost may resolve to ::1 first) reaches that program, not the tracker",
                   "OF: OF_LOG_ERROR: OSC: --osc" + tooMany}},
        ListenRun{"everyInterfaceAndTheVariable",
                  {},
                  {{"TRACKER_LISTEN", "0.0.0.0:PORT"}, {"TRACKER_OSC", seventeenDestinations()}},
                  "",
                  false,
                  {"OF: OF_LOG_WARNING: OSC: taking control messages on 0.0.0.0 port PORT; every host that can reach "
                   "this machine can now change the target"},
                  {"OF: OF_LOG_ERROR: OSC: TRACKER_OSC" + tooMany}},
        ListenRun{"everyIpv6InterfaceAndTheConfigFile",
                  {},
                  {},
                  "listen = [::]:PORT\nosc = " + seventeenDestinations() + "\n",
                  false,
                  {"OF: OF_LOG_WARNING: OSC: taking control messages on :: port PORT; every host that can reach this "
                   "machine can now change the target"},
                  {"OF: OF_LOG_ERROR: OSC: osc in the config file" + tooMany}}),
    [](const testing::TestParamInfo<ListenRun>& info) { return info.param.name; });

} // namespace
