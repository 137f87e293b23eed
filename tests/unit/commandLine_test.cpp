// The command line: what each option gives, the messages for mistakes, the
// order of command line, environment and config file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "commandLine.h"

namespace {
// Parses "colortracker" followed by `arguments`.
CommandLine parse(std::vector<std::string> arguments) {
    // The program's name goes first, because main gets it as argv[0] and the options start at
    // argv[1]. The insert can move the strings, so it has to come before their addresses are taken
    // below.
    arguments.insert(arguments.begin(), "colortracker");
    // These pointers lead into the strings of `arguments`, a copy this function owns, so they hold
    // good until parseCommandLine has returned. data() gives writable, NUL-terminated text, as
    // char* argv needs.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // argv ends with a null pointer that argc does not count, as main gets it: for {"-s", "x"}
    // argc is 3 and argv has 4 entries.
    argv.push_back(nullptr);
    return parseCommandLine(static_cast<int>(arguments.size()), argv.data());
}

// Stands in the table for an option that was not given, which is something else than the empty
// value of "--source=".
const std::optional<std::string> unset;

// Puts a value in quotes so that a failed comparison tells an empty value ("") from no value
// (unset). Both sides of a check go through it.
std::string shown(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "unset"; }

// Gives the arguments on one line for the name of a case in the test's report. It adds no quotes,
// so "my clip.mp4" looks like two arguments there.
std::string joined(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}
} // namespace

// One command line without mistakes and everything it must give. The table fills the fields by
// position, so a new field changes what each row has to list.
struct GoodCase {
    std::vector<std::string> arguments;
    // The raw text of each value: a list for --osc stays as typed, with its commas and spaces.
    std::optional<std::string> source, osc, listen;
    bool headless, useDefaults;
};

// GoogleTest finds this by the type of its argument, so it has to be in the namespace of GoodCase,
// the global one. Without it a failing case would be printed as raw bytes.
void PrintTo(const GoodCase& c, std::ostream* out) { *out << joined(c.arguments); }

class GoodCommandLines : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodCommandLines, GiveTheirSettings) {
    const GoodCase& c = GetParam();
    const CommandLine line = parse(c.arguments);
    // Ends the case when the parse asks the program to stop, since the settings would then tell
    // nothing more. The error text says which option was refused.
    ASSERT_FALSE(line.exitStatus) << line.error;
    EXPECT_EQ(shown(line.settings.source), shown(c.source));
    EXPECT_EQ(shown(line.settings.osc), shown(c.osc));
    EXPECT_EQ(shown(line.settings.listen), shown(c.listen));
    EXPECT_EQ(line.headless, c.headless);
    EXPECT_EQ(line.useDefaults, c.useDefaults);
    // Joining the two texts checks with one comparison that both are empty: a good command line
    // prints nothing on either stream.
    EXPECT_EQ(line.output + line.error, "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, GoodCommandLines,
    testing::Values(
        //       arguments                                  source          osc         listen        headless, defaults
        GoodCase{{},                                        unset,          unset,      unset,        false, false},
        GoodCase{{"-s", "/dev/video2"},                     "/dev/video2",  unset,      unset,        false, false},
        GoodCase{{"--source=clip.mp4"},                     "clip.mp4",     unset,      unset,        false, false},
        GoodCase{{"--source", "my clip.mp4"},               "my clip.mp4",  unset,      unset,        false, false},
        GoodCase{{"-sclip.mp4"},                            "clip.mp4",     unset,      unset,        false, false},
        // an empty value is a value: it overrides the environment and the file
        GoodCase{{"--source="},                             "",             unset,      unset,        false, false},
        GoodCase{{"--osc="},                                unset,          "",         unset,        false, false},
        GoodCase{{"-o", "3333"},                            unset,          "3333",     unset,        false, false},
        GoodCase{{"--osc=127.0.0.1:9000, studio-pc:3333,[::1]:9000"},
                                                            unset, "127.0.0.1:9000, studio-pc:3333,[::1]:9000",
                                                                                        unset,        false, false},
        GoodCase{{"-l", "9001"},                            unset,          unset,      "9001",       false, false},
        GoodCase{{"--listen=0.0.0.0:9001"},                 unset,          unset,      "0.0.0.0:9001", false, false},
        GoodCase{{"--headless", "--defaults"},              unset,          unset,      unset,        true,  true},
        // unambiguous starts of long options
        GoodCase{{"--sou=a", "--os=1", "--li=2", "--hea", "--def"}, "a",    "1",        "2",          true,  true},
        // the last of a repeated option counts
        GoodCase{{"-o", "1", "--osc=2", "-s", "a", "-s", "b"}, "b",         "2",        unset,        false, false},
        // a value that looks like an option is still the value
        GoodCase{{"-s", "--headless"},                      "--headless",   unset,      unset,        false, false},
        // options in any order
        GoodCase{{"--defaults", "-s", "x", "--headless"},   "x",            unset,      unset,        true,  true}));
// clang-format on

struct MistakeCase {
    // Given without the program's name, which parse() adds.
    std::vector<std::string> arguments;
    // Held without the "colortracker: " before it and the hint after it, which the test adds. A
    // missing value is told under the name as typed ('-s'), a bad value under the long name: "-o
    // abc" is told as '--osc'.
    std::string message; // the first line of the error
};

void PrintTo(const MistakeCase& c, std::ostream* out) { *out << joined(c.arguments); }

class MistakenCommandLines : public testing::TestWithParam<MistakeCase> {};

// Compares the whole error text and not a part of it, so a second message, or one for a later
// argument, would fail the case too.
TEST_P(MistakenCommandLines, EndWithStatus2AndOneMessageNamingTheOption) {
    const MistakeCase& c = GetParam();
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.exitStatus, 2);
    // The message, its line end and the hint make up exactly two lines. A line end typed by the
    // user has to arrive here as the two characters \n, or there would be three.
    EXPECT_EQ(line.error, "colortracker: " + c.message + "\nTry 'colortracker --help' for more information.\n");
    // Standard output stays empty on a mistake, so a script that reads it gets no error text.
    EXPECT_EQ(line.output, "");
}

// The end of the messages about --listen, whose host has to be numeric. It starts with "; " to
// follow the reason directly. The messages about --osc have an ending of their own, because that
// option takes host names and several destinations.
const std::string portForms =
    "; the accepted forms are PORT, HOST:PORT or [IPV6]:PORT with a numeric host and a port from 1 to 65535";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, MistakenCommandLines,
    testing::Values(
        MistakeCase{{"--frobnicate"}, "unknown option '--frobnicate'"},
        MistakeCase{{"--frobnicate=3"}, "unknown option '--frobnicate'"},
        MistakeCase{{"-x"}, "unknown option '-x'"},
        MistakeCase{{"--headless", "-Dx"}, "unknown option '-D'"},
        // Windowing options of X programs are not the program's.
        MistakeCase{{"-display", ":0"}, "unknown option '-d'"},
        MistakeCase{{"--h"}, "option '--h' is ambiguous; it could be --http, --http-new-token, --headless, --help or "
                             "--hue-wrap"},
        MistakeCase{{"--http-new-token=1"}, "option '--http-new-token' takes no value"},
        MistakeCase{{"-s"}, "option '-s' needs a value"},
        MistakeCase{{"--osc"}, "option '--osc' needs a value"},
        MistakeCase{{"--headless", "--listen"}, "option '--listen' needs a value"},
        MistakeCase{{"--headless=yes"}, "option '--headless' takes no value"},
        MistakeCase{{"--version=2"}, "option '--version' takes no value"},
        MistakeCase{{"-o", "abc"}, "option '--osc': cannot use \"abc\": the port is not a number from 1 to 65535"
                                   "; the accepted forms are PORT, HOST:PORT or [IPV6]:PORT with a port from 1 to "
                                   "65535, several separated by commas"},
        MistakeCase{{"--osc=3333,,9000"}, "option '--osc': cannot use \"\": the port is not a number from 1 to 65535"
                                          "; the accepted forms are PORT, HOST:PORT or [IPV6]:PORT with a port from 1 "
                                          "to 65535, several separated by commas"},
        MistakeCase{{"--listen=65536"}, "option '--listen': cannot use \"65536\": the port is not a number from 1 to "
                                        "65535" + portForms},
        MistakeCase{{"-l", ":9000"}, "option '--listen': cannot use \":9000\": the host is empty" + portForms},
        MistakeCase{{"-l", "::1:9000"}, "option '--listen': cannot use \"::1:9000\": an IPv6 address is written in "
                                        "brackets, followed by a colon and the port" + portForms},
        MistakeCase{{"--listen=studio.local:9001"}, "option '--listen': cannot use \"studio.local:9001\": the host is "
                                                    "not a numeric address (0.0.0.0 or [::] listens on every "
                                                    "interface)" + portForms},
        MistakeCase{{"clip.mp4"}, "unexpected argument 'clip.mp4'; the program takes options only"},
        // What was typed is shown escaped: it cannot break the line or drive the terminal.
        MistakeCase{{"--fro\nbnicate"}, "unknown option '--fro\\nbnicate'"},
        MistakeCase{{"clip\x1b[2J.mp4"}, "unexpected argument 'clip\\x1b[2J.mp4'; the program takes options only"},
        MistakeCase{{"--", "--help"}, "unexpected argument '--help'; the program takes options only"}));
// clang-format on

TEST(CommandLineHelp, HelpAndVersionEndWithStatus0OnStandardOutput) {
    const CommandLine help = parse({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    // rfind with start 0 can match at the very beginning only, so this checks a prefix: it gives 0
    // when the text starts with the usage line and npos otherwise.
    EXPECT_EQ(help.output.rfind("Usage: colortracker [OPTION]...\n", 0), 0u) << help.output;
    // Looks for the long names with their value's form, so renaming an option or its placeholder
    // in the help text has to be followed here.
    for (const char* option :
         {"--source=SOURCE", "--osc=LIST", "--listen=[HOST:]PORT", "--headless", "--defaults", "--help", "--version"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;

    // The short form stands for both here; "--version=2" in the table of mistakes covers the long
    // name.
    const CommandLine version = parse({"-V"});
    EXPECT_EQ(version.exitStatus, 0);
    // regex_match needs the whole text to fit, so the output is one line with three numbers, such
    // as "colortracker 1.2.3", and nothing around it. The numbers themselves are left open so that
    // a new version does not break the test.
    EXPECT_TRUE(std::regex_match(version.output, std::regex("colortracker [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.output;

    // The first of them counts; a mistake before them wins.
    EXPECT_EQ(parse({"-s", "x", "-h", "--bad"}).exitStatus, 0);
    // Arguments are judged from left to right. Here --bad is met first and gives 2; in the line
    // above, -h ended the parse before --bad was looked at.
    EXPECT_EQ(parse({"--bad", "-h"}).exitStatus, 2);
}

// The parses run in one process, so whatever one leaves behind would be met by the next. The order
// of the calls below is what this test is about.
TEST(CommandLineParse, KeepsNothingFromTheParseBefore) {
    // A parse that stopped in the middle of a group of short options, then a
    // clean one: the second must not go on where the first stopped.
    EXPECT_EQ(parse({"-hx"}).exitStatus, 0);
    // If the x of "-hx" were still waiting, it would be taken for the unknown option -x and this
    // parse would end with status 2.
    EXPECT_FALSE(parse({"--defaults"}).exitStatus);
    EXPECT_EQ(parse({"-Vs"}).exitStatus, 0);
    // An s left over from "-Vs" could take the next argument as its value and give "-sclip" as the
    // source. The check for "clip" would notice that, where the status alone would not.
    const CommandLine line = parse({"-sclip"});
    EXPECT_FALSE(line.exitStatus) << line.error;
    EXPECT_EQ(shown(line.settings.source), "\"clip\"");
}

// The same settings from three places and what must come out of them. In the rows, each place
// lists source, osc, listen, http, hue wrap, orientation and fps in that order, and {} leaves a
// setting out.
struct PrecedenceCase {
    TrackerSettingTexts commandLine, environment, configFile;
    // Plain strings, not optionals: once the three places are merged, a setting given nowhere is
    // an empty text.
    std::string source, osc, listen, http;
    std::string oscOrigin; // named in the log's lines about the list
    // With no place giving them, hue wrap is off, the orientation is mirror and fps is 0, as the
    // first row shows.
    bool hueWrap;
    ofxCvOrientation orientation;
    int fps;
};

// Names a case by the values expected of it, not by its three inputs.
void PrintTo(const PrecedenceCase& c, std::ostream* out) {
    *out << c.source << " " << c.osc << " " << c.listen << " " << c.http;
}

class SettingPrecedence : public testing::TestWithParam<PrecedenceCase> {};

// Each setting is decided by itself. In the row with "opt.mp4", the source comes from the option,
// osc "3" and http "8" from the environment, and listen "2" and fps 15 from the file, because the
// places before it leave those out.
TEST_P(SettingPrecedence, OptionThenEnvironmentThenFile) {
    const PrecedenceCase& c = GetParam();
    TrackerOptions options;
    // Set to true, the opposite of what a command line without these flags gives, so that the last
    // check can see whether merging the settings leaves them alone.
    options.headless = options.useDefaults = true;
    takeTrackerSettings(options, c.commandLine, c.environment, c.configFile);
    EXPECT_EQ(options.source, c.source);
    EXPECT_EQ(options.osc, c.osc);
    EXPECT_EQ(options.listen, c.listen);
    EXPECT_EQ(options.http, c.http);
    // Follows the place that gave the list: "--osc", "TRACKER_OSC" or the config file. An empty
    // --osc still counts as the origin, and with no list at all the config file is named.
    EXPECT_EQ(options.oscOrigin, c.oscOrigin);
    // Each environment in the table leaves hue wrap out, so an option or else the file decides it.
    EXPECT_EQ(options.hueWrap, c.hueWrap);
    EXPECT_EQ(options.orientation, c.orientation);
    EXPECT_EQ(options.fps, c.fps);
    EXPECT_TRUE(options.headless && options.useDefaults);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, SettingPrecedence,
    testing::Values(
        PrecedenceCase{{}, {}, {}, "", "", "", "", "osc in the config file", false, ofxCvOrientation::mirror, 0},
        PrecedenceCase{{}, {}, {"file.mp4", "1", "2", "7", true, "flip", 15}, "file.mp4", "1", "2", "7",
                       "osc in the config file", true, ofxCvOrientation::flip, 15},
        PrecedenceCase{{}, {"env.mp4", "3", "4", "8", {}, "none", 30}, {"file.mp4", "1", "2", "7", false, "flip", 15},
                       "env.mp4", "3", "4", "8", "TRACKER_OSC", false, ofxCvOrientation::none, 30},
        PrecedenceCase{{"opt.mp4", "5", "6", "9", true, "rotate180", 60}, {"env.mp4", "3", "4", "8", {}, "none", 30},
                       {"file.mp4", "1", "2", "7", false, "flip", 15}, "opt.mp4", "5", "6", "9", "--osc", true,
                       ofxCvOrientation::rotate180, 60},
        // each setting on its own
        PrecedenceCase{{"opt.mp4", {}, {}, {}, {}, {}, {}}, {{}, "3", {}, "8", {}, "none", {}},
                       {"file.mp4", "1", "2", "7", true, "flip", 15}, "opt.mp4", "3", "2", "8", "TRACKER_OSC", true,
                       ofxCvOrientation::none, 15},
        // an empty option turns the file's destinations and page off
        PrecedenceCase{{{}, "", {}, "", {}, {}, {}}, {}, {{}, "1", "2", "7", {}, {}, {}}, "", "", "2", "", "--osc", false,
                       ofxCvOrientation::mirror, 0}));
// clang-format on

TEST(CommandLineHueWrap, TheFlagTurnsTheWrapOnAndTakesNoValue) {
    EXPECT_EQ(parse({"--hue-wrap"}).settings.hueWrap, true);
    EXPECT_EQ(parse({"--hue"}).settings.hueWrap, true);
    // Without the flag the setting is unset and not false, so that a "hue-wrap = yes" in the
    // config file can still count.
    EXPECT_EQ(parse({"-s", "x"}).settings.hueWrap, std::nullopt);
    EXPECT_EQ(parse({"--hue-wrap=yes"}).error,
              "colortracker: option '--hue-wrap' takes no value\nTry 'colortracker --help' for more information.\n");
}

TEST(CommandLineOrientation, TakesOneOfItsNames) {
    // The parse keeps the name as text; it becomes an ofxCvOrientation when the settings are
    // merged.
    for (const char* name : {"mirror", "none", "flip", "rotate180"})
        EXPECT_EQ(shown(parse({std::string("--orientation=") + name}).settings.orientation),
                  "\"" + std::string(name) + "\"");
    // A wrong name is refused with the list of the right ones, unlike in the environment and the
    // config file, where it is told and passed over.
    EXPECT_EQ(parse({"--orientation", "upside-down"}).error,
              "colortracker: option '--orientation': \"upside-down\" is none of mirror, none, flip or rotate180\n"
              "Try 'colortracker --help' for more information.\n");
    EXPECT_EQ(parse({"--orientation"}).error,
              "colortracker: option '--orientation' needs a value\nTry 'colortracker --help' for more information.\n");
}

TEST(CommandLineFps, TakesAWholeRateFrom1To1000) {
    EXPECT_EQ(parse({"--fps=60"}).settings.fps, 60);
    // 1 and 1000 are the ends of the range and still belong to it; 0 and 1001 below are the first
    // values outside.
    EXPECT_EQ(parse({"--fps", "1"}).settings.fps, 1);
    EXPECT_EQ(parse({"--fps=1000"}).settings.fps, 1000);
    EXPECT_EQ(parse({"-s", "x"}).settings.fps, std::nullopt);
    // Besides the range, these check that the whole text has to be digits: "29.97" and "30fps"
    // start with a usable number, " 30" has a space that many number parsers skip, and
    // "99999999999" does not fit a 32-bit int.
    for (const char* wrong : {"0", "1001", "29.97", "-5", " 30", "30fps", "", "99999999999"})
        EXPECT_EQ(parse({std::string("--fps=") + wrong}).error,
                  "colortracker: option '--fps': \"" + std::string(wrong) +
                      "\" is not a whole number of frames a second from 1 to 1000\n"
                      "Try 'colortracker --help' for more information.\n");
}

// Variables set here stay for the whole test process, so the test removes its own at the end. The
// good value first shows that the variable is read at all.
TEST(EnvironmentSettings, AnFpsThatIsNoRateIsToldOnceAndUnset) {
    ::setenv("TRACKER_FPS", "120", 1);
    EXPECT_EQ(environmentSettings().fps, 120);
    ::setenv("TRACKER_FPS", "fast", 1);
    // Declared outside the lambda because CapturedOutput::of hands back what was printed, not what
    // the lambda computed.
    std::optional<int> fps;
    const CapturedOutput output = CapturedOutput::of([&] { fps = environmentSettings().fps; });
    EXPECT_EQ(fps, std::nullopt);
    // Comparing the whole output proves that there is one warning and no second one. A bad
    // variable does not stop the program as a bad option does.
    EXPECT_EQ(output.out, "OF: OF_LOG_WARNING: TRACKER_FPS \"fast\" is not a whole number of frames a second from 1 "
                          "to 1000; it is not used\n");
    ::unsetenv("TRACKER_FPS");
}

// Works like the test of TRACKER_FPS above: a good name passes as text, then a wrong one gives the
// warning and leaves the setting open for the config file.
TEST(EnvironmentSettings, AnOrientationThatIsNoneOfTheNamesIsToldOnceAndUnset) {
    ::setenv("TRACKER_ORIENTATION", "flip", 1);
    EXPECT_EQ(shown(environmentSettings().orientation), "\"flip\"");
    ::setenv("TRACKER_ORIENTATION", "sideways", 1);
    std::optional<std::string> orientation;
    const CapturedOutput output = CapturedOutput::of([&] { orientation = environmentSettings().orientation; });
    EXPECT_EQ(shown(orientation), "unset");
    EXPECT_EQ(output.out,
              "OF: OF_LOG_WARNING: TRACKER_ORIENTATION \"sideways\" is none of mirror, none, flip or rotate180; it is "
              "not used\n");
    ::unsetenv("TRACKER_ORIENTATION");
}

// This differs from the command line, where "--osc=" is a value and turns the file's list off. An
// empty TRACKER_OSC lets the file's list stand.
TEST(EnvironmentSettings, AnEmptyVariableCountsAsUnset) {
    ::setenv("TRACKER_SOURCE", "/dev/video7", 1);
    ::setenv("TRACKER_OSC", "", 1);
    ::unsetenv("TRACKER_LISTEN");
    // Read once after the three variables are prepared, so the checks below look at the same
    // state.
    const TrackerSettingTexts environment = environmentSettings();
    EXPECT_EQ(shown(environment.source), "\"/dev/video7\"");
    EXPECT_EQ(shown(environment.osc), "unset");
    EXPECT_EQ(shown(environment.listen), "unset");
    ::unsetenv("TRACKER_SOURCE");
    ::unsetenv("TRACKER_OSC");
}

TEST(HttpOption, TakesAnAddressByTheRulesOfListen) {
    EXPECT_EQ(shown(parse({"--http=8080"}).settings.http), "\"8080\"");
    EXPECT_EQ(shown(parse({"--http", "[::]:8080"}).settings.http), "\"[::]:8080\"");
    // An empty address is accepted, with no complaint about a missing port. When the settings are
    // merged it overrides an address from the config file.
    EXPECT_EQ(shown(parse({"--http="}).settings.http), "\"\"");
    // The two addresses are separate settings: --listen gives none for --http.
    EXPECT_EQ(shown(parse({"--listen=9000"}).settings.http), "unset");
    const CommandLine named = parse({"--http=studio.local:8080"});
    EXPECT_EQ(named.exitStatus, 2);
    // Looks for the start of the message up to the reason, enough to show that --http refuses a
    // host name as --listen does and names itself in the message.
    EXPECT_NE(named.error.find("option '--http': cannot use \"studio.local:8080\": the host is not a numeric address"),
              std::string::npos)
        << named.error;
}

// --http-new-token is a flag of its own; --http, a start of it, is still --http.
TEST(HttpOption, NewTokenIsAFlagBesideTheAddress) {
    // "--http" is the exact name of an option, so it is not ambiguous although --http-new-token
    // starts with it. "--http-new" fits the longer name alone and is taken as its short form.
    const CommandLine both = parse({"--http", "0.0.0.0:8080", "--http-new"});
    ASSERT_FALSE(both.exitStatus) << both.error;
    EXPECT_TRUE(both.newHttpToken);
    EXPECT_EQ(shown(both.settings.http), "\"0.0.0.0:8080\"");
    // The address by itself does not ask for a new token.
    EXPECT_FALSE(parse({"--http=8080"}).newHttpToken);
}
