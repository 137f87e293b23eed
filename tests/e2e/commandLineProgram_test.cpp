// The real program's command line, without a display: --help and --version
// answer and end with status 0, a mistake ends with status 2 and one message
// before anything looks for a window; the config file is read before that too.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ReadFile.h"
#include "TempDirectory.h"

namespace {
// Each test runs the built binary to its end through the fixture's run(), which sends the two
// output streams to files in a temporary directory and hands back the exit status and both texts
// as one Finished. The texts are mostly compared whole, so one extra log line fails a test.
struct Finished {
    ChildProcess::ExitStatus status;
    std::string out, err;
};

class CommandLineProgram : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here keeps the test body from running without its directory.
        ASSERT_TRUE(files_.create(error)) << error;
    }

    // Runs the program with `arguments`, no DISPLAY and its own config folder.
    Finished run(const std::vector<std::string>& arguments) {
        ChildProcess::Launch launch;
        launch.argv = {COLORTRACKER_BINARY};
        launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
        // The TRACKER_ variables go too, so that settings in the tester's shell cannot change the
        // outcome.
        launch.unsetEnv = {"DISPLAY", "TRACKER_SOURCE", "TRACKER_OSC", "TRACKER_LISTEN"};
        launch.setEnv = {{"HOME", files_.path()}, {"XDG_CONFIG_HOME", files_.file("config")}};
        launch.stdoutPath = files_.file("stdout.txt");
        launch.stderrPath = files_.file("stderr.txt");
        ChildProcess program;
        std::string error;
        EXPECT_TRUE(program.start(launch, error)) << error;
        const auto status = program.waitForExit(std::chrono::seconds(10));
        EXPECT_TRUE(status) << "still running";
        // After a timeout status is empty; the default ExitStatus lets run() return what was
        // printed so far instead of reading an empty optional.
        return {status.value_or(ChildProcess::ExitStatus{}), readFile(files_.file("stdout.txt")),
                readFile(files_.file("stderr.txt"))};
    }

    TempDirectory files_{"colortracker-command-line"};
};
} // namespace

TEST_F(CommandLineProgram, HelpAndVersionNeedNoDisplay) {
    const Finished help = run({"--help"});
    EXPECT_TRUE(help.status.succeeded()) << help.status.describe();
    // rfind with position 0 can match only at the very start: it gives 0 or npos.
    EXPECT_EQ(help.out.rfind("Usage: colortracker [OPTION]...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Finished version = run({"-V"});
    EXPECT_TRUE(version.status.succeeded()) << version.status.describe();
    EXPECT_EQ(version.out, "colortracker " COLORTRACKER_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

TEST_F(CommandLineProgram, AMistakeEndsWithStatus2AndOneMessageBeforeAnyWindow) {
    // The first element names its type because the loop's list type cannot be deduced from bare
    // braces.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--frobnicate"}, {"--osc=3333,studio-pc"}, {"--source"}}) {
        const Finished mistaken = run(arguments);
        EXPECT_TRUE(mistaken.status.exited && mistaken.status.code == 2) << mistaken.status.describe();
        EXPECT_EQ(mistaken.out, "");
        const std::string hint = "\nTry 'colortracker --help' for more information.\n";
        // Must stop the test: with a shorter text the unsigned subtraction below would wrap and
        // substr would throw.
        ASSERT_GT(mistaken.err.size(), hint.size());
        EXPECT_EQ(mistaken.err.substr(mistaken.err.size() - hint.size()), hint) << mistaken.err;
        // The hint begins with a newline, so the first newline in the text must be the hint's own.
        EXPECT_EQ(mistaken.err.find('\n'), mistaken.err.size() - hint.size()) << "one line, then the hint";
        EXPECT_EQ(mistaken.err.find("no display"), std::string::npos);
    }
    EXPECT_EQ(run({"--frobnicate"}).err,
              "colortracker: unknown option '--frobnicate'\nTry 'colortracker --help' for more information.\n");
}
TEST_F(CommandLineProgram, TheConfigFileIsReadBeforeTheWindowIsLookedFor) {
    std::filesystem::create_directories(files_.file("config/colortracker"));
    std::ofstream(files_.file("config/colortracker/colortracker.conf")) << "# a comment\nosc = 3333\nsorce = x\n";
    const Finished started = run({});
    EXPECT_EQ(started.out, "OF: OF_LOG_WARNING: " + files_.file("config/colortracker/colortracker.conf") +
                               ":3: unknown key \"sorce\" (the keys are source, osc, listen, http, hue-wrap, orientation and fps); line ignored\n");
    EXPECT_EQ(started.err, "OF: OF_LOG_ERROR: no display: set DISPLAY to an X11 display (for example run under Xvfb), "
                           "or run without a window: colortracker --headless\n");
    // The bad config line only warns; the missing display ends the run, with 1 rather than the 2
    // of a command line mistake.
    EXPECT_TRUE(started.status.exited && started.status.code == 1) << started.status.describe();
}
