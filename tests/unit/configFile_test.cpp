// The config file: what its lines give, the warning for each line it cannot
// use and their bound, and files that are missing, are no files, cannot be
// read or are too large to be one.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "TempDirectory.h"
#include "configFile.h"

using namespace std::string_literals;

namespace {
// Marks a key the file does not give, as opposed to "osc =", which gives an empty value.
const std::optional<std::string> unset;

// Quotes tell an empty value from a missing one in the report of a failed check.
std::string shown(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "unset"; }

// A list of destinations longer than libinih's usual line of 200 bytes.
std::string longOscList() {
    // Each round adds 16 bytes, such as ", studio-pc:9001", to the 4 of "9000". The loop ends
    // after 19 rounds with 308 bytes, well past 200 and far below the 4095 a line may have.
    std::string list = "9000";
    for (int port = 9001; list.size() < 300; ++port) list += ", studio-pc:" + std::to_string(port);
    return list;
}

// Gives each test a directory of its own with no config file in it yet; a test then writes one or
// puts something else in its place.
class ConfigFileTest : public testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test works with a path in a
    // directory that was not made.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(directory_.create(error)) << error;
    }
    std::string path() const { return directory_.file("colortracker.conf"); }
    // Binary mode keeps "\r\n" and NUL bytes just as the test gives them. Each call replaces the
    // former contents, and the temporary stream is closed at the end of the statement, so the file
    // is complete before it is read.
    void write(const std::string& contents) const { std::ofstream(path(), std::ios::binary) << contents; }
    // What the file gives, and the warnings with the path written as "FILE".
    TrackerSettingTexts read(std::string& log) const {
        TrackerSettingTexts settings;
        // The settings leave the lambda by reference, while the call itself returns the captured
        // output. The former contents of `log` are replaced, so one string can serve several
        // reads.
        log = CapturedOutput::of([&] { settings = readConfigFile(path()); }).out;
        // The directory's path is not known beforehand, so it is replaced to let the tables hold
        // fixed texts. Each round removes one occurrence and "FILE" does not bring it back, so the
        // loop ends.
        for (std::size_t at; (at = log.find(path())) != std::string::npos;) log.replace(at, path().size(), "FILE");
        return settings;
    }

    // Created in SetUp and not here, because only there can a failure be reported as one of the
    // test.
    TempDirectory directory_{"config-file-test"};
};
} // namespace

// A whole config file, the settings it must give and the exact warnings it must cause.
struct LinesCase {
    const char* name;
    // A std::string and not a const char*, so that a NUL byte can stand inside. The rows with one
    // use the s suffix, which keeps what follows the NUL.
    std::string contents;
    std::optional<std::string> source, osc, listen;
    // The whole expected output with "FILE" for the path; empty when each line is usable or a
    // comment.
    std::string log;
};

void PrintTo(const LinesCase& c, std::ostream* out) { *out << c.name; }

// Takes the parameter through WithParamInterface, because TestWithParam is derived from
// testing::Test as well and the class would then have that base twice.
class ConfigFileLines : public ConfigFileTest, public testing::WithParamInterface<LinesCase> {};

// The settings and the log are checked together: a line that is ignored has to be told, and the
// good lines around it still have to count.
TEST_P(ConfigFileLines, GiveTheirSettingsAndOneWarningPerUnusableLine) {
    const LinesCase& c = GetParam();
    write(c.contents);
    std::string log;
    const TrackerSettingTexts settings = read(log);
    EXPECT_EQ(shown(settings.source), shown(c.source));
    EXPECT_EQ(shown(settings.osc), shown(c.osc));
    EXPECT_EQ(shown(settings.listen), shown(c.listen));
    // Compared as a whole, so the order of the warnings, their line numbers and the lack of
    // further ones are checked too.
    EXPECT_EQ(log, c.log);
}

// Ends with the colon after the path, so a row goes on with the line number: warning + "2: ..."
// gives "FILE:2: ...".
const std::string warning = "OF: OF_LOG_WARNING: FILE:";
// For osc, which may name a host; the rows add the words about several destinations themselves.
const std::string forms = "; the accepted forms are PORT, HOST:PORT or [IPV6]:PORT with a port from 1 to 65535";
// For listen, where the host has to be numeric and one address is all it takes.
const std::string listenForms =
    "; the accepted forms are PORT, HOST:PORT or [IPV6]:PORT with a numeric host and a port from 1 to 65535";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigFileLines,
    testing::Values(
        LinesCase{"empty", "", unset, unset, unset, ""},
        LinesCase{"all keys, comments, blanks",
                  "# the camera on the left\n\n  source =  /dev/video2  \n; old: osc = 1\nosc=3333, [::1]:9000\n"
                  "listen = 127.0.0.1:9001\n",
                  "/dev/video2", "3333, [::1]:9000", "127.0.0.1:9001", ""},
        LinesCase{"Windows line ends, no line end at the end", "source = a b.mp4\r\nlisten = 9001",
                  "a b.mp4", unset, "9001", ""},
        LinesCase{"comment after a value", "osc = 3333 ; the TUIO client\n", unset, "3333", unset, ""},
        LinesCase{"the last value counts", "source = a\nsource = b\n", "b", unset, unset, ""},
        LinesCase{"an empty value is a value", "osc =\n", unset, "", unset, ""},
        LinesCase{"a long list of destinations", "osc = " + longOscList() + "\n", unset, longOscList(), unset, ""},
        LinesCase{"unknown key, the rest used", "source = a\nsorce = b\nlisten = 9001\n", "a", unset, "9001",
                  warning + "2: unknown key \"sorce\" (the keys are source, osc, listen, http, hue-wrap, orientation and fps); line ignored\n"},
        LinesCase{"a key that would clear a terminal, escaped", "so\x1b[2Jrce = b\n", unset, unset, unset,
                  warning + "1: unknown key \"so\\x1b[2Jrce\" (the keys are source, osc, listen, http, hue-wrap, orientation and fps); line ignored\n"},
        LinesCase{"not key = value, each told", "osc 3333\nsource = a\n/dev/video2\n", "a", unset, unset,
                  warning + "1: not \"key = value\"; line ignored\n" +
                  warning + "3: not \"key = value\"; line ignored\n"},
        LinesCase{"no key", "= 3333\n", unset, unset, unset,
                  warning + "1: unknown key \"\" (the keys are source, osc, listen, http, hue-wrap, orientation and fps); line ignored\n"},
        LinesCase{"sections", "[colortracker]\nsource = a\n[other\n", "a", unset, unset,
                  warning + "1: sections are not used in this file; line ignored\n" +
                  warning + "3: not \"key = value\"; line ignored\n"},
        LinesCase{"bad osc: that key ignored, an earlier good value stays", "osc = 1\nsource = a\nosc = 3333,abc\n",
                  "a", "1", unset,
                  warning + "3: osc: cannot use \"abc\": the port is not a number from 1 to 65535" + forms +
                  ", several separated by commas; osc ignored\n"},
        LinesCase{"bad listen", "listen = host:\nosc = 3333\n", unset, "3333", unset,
                  warning + "1: listen: cannot use \"host:\": the port is not a number from 1 to 65535" + listenForms +
                  "; listen ignored\n"},
        LinesCase{"a line too long", "source = " + std::string(5000, 'x') + "\nosc = 3333\n", unset, "3333", unset,
                  warning + "1: the line is longer than 4095 bytes; line ignored\n"},
        // libinih alone would listen on port 9.
        LinesCase{"a NUL byte in a line", "listen = 9\0garbage\nosc = 3333\n"s, unset, "3333",
                  unset, warning + "1: the line holds a NUL byte; line ignored\n"},
        LinesCase{"a NUL byte in a comment", "# old\0\nlisten = 9\n"s, unset, unset, "9",
                  warning + "1: the line holds a NUL byte; line ignored\n"},
        LinesCase{"the longest line taken, 4095 bytes", "source = " + std::string(4086, 'x') + "\n",
                  std::string(4086, 'x'), unset, unset, ""},
        LinesCase{"one byte past the longest", "source = " + std::string(4087, 'x') + "\nosc = 3333\n", unset,
                  "3333", unset, warning + "1: the line is longer than 4095 bytes; line ignored\n"}),
    [](const testing::TestParamInfo<LinesCase>& info) { return "case" + std::to_string(info.index); });
// clang-format on

TEST_F(ConfigFileTest, TellsTenBadLinesThenCountsTheRestAndStillUsesTheGoodOnes) {
    // The cases lie at the limit of ten, one past it, where the count line says "line" and not
    // "lines", and far beyond it.
    const struct {
        // The good lines of the file are not counted in it.
        int badLines;
        // 100000 bad lines less the ten told one by one leave the 99990 named here.
        std::string countLine;
    } cases[] = {
        {10, ""},
        {11, "OF: OF_LOG_WARNING: FILE: 1 more line ignored, not told one by one\n"},
        {100000, "OF: OF_LOG_WARNING: FILE: 99990 more lines ignored, not told one by one\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.badLines) + " bad lines");
        std::string contents;
        for (int line = 0; line < c.badLines; ++line) contents += line == 4 ? "source = a\nsorce = b\n" : "sorce = b\n";
        // The last line is good, so it shows that reading goes on after the warnings have stopped.
        write(contents + "listen = 9001\n");
        std::string expected;
        for (int line = 1; line <= 11; ++line) {
            if (line != 5)
                expected += warning + std::to_string(line) +
                            ": unknown key \"sorce\" (the keys are source, osc, listen, http, hue-wrap, orientation and fps); line ignored\n";
        }
        std::string log;
        const TrackerSettingTexts settings = read(log);
        EXPECT_EQ(log, expected + c.countLine);
        EXPECT_EQ(shown(settings.source), shown(std::string("a")));
        EXPECT_EQ(shown(settings.listen), shown(std::string("9001")));
    }
}

TEST_F(ConfigFileTest, AFileOfMoreThanOneMegabyteIsNotReadWithOneLine) {
    // Comment lines up to the size, and a setting at the very end.
    const auto fileOf = [](std::size_t size) {
        const std::string lastLine = "listen = 9001\n";
        // What is left for comments once the 14 bytes of the last line are taken off.
        const std::size_t filler = size - lastLine.size();
        std::string contents;
        while (contents.size() + 100 <= filler) contents += "#" + std::string(98, 'x') + "\n";
        // Comment lines of 100 bytes come first, then line ends fill the gap to the exact size.
        // For 1048576 bytes these are 10485 comments and 62 line ends.
        return contents + std::string(filler - contents.size(), '\n') + lastLine;
    };
    std::string log;
    // Exactly 1048576 bytes is still accepted, and the setting at the end proves that the file was
    // read to its last line.
    write(fileOf(1 << 20));
    EXPECT_EQ(shown(read(log).listen), shown(std::string("9001")));
    EXPECT_EQ(log, "");

    // One byte more and the whole file is refused, not just what lies past the limit.
    write(fileOf((1 << 20) + 1));
    EXPECT_EQ(shown(read(log).listen), shown(unset));
    EXPECT_EQ(log, "OF: OF_LOG_WARNING: FILE is larger than 1 MB; the config file is not used\n");

    // 200 MB (a hole: no disk is used), which is read no further than the limit.
    ASSERT_EQ(::truncate(path().c_str(), 200 << 20), 0);
    // The old contents are still at the start of the file, with the setting among them, yet
    // nothing of them is used.
    EXPECT_EQ(shown(read(log).listen), shown(unset));
    EXPECT_EQ(log, "OF: OF_LOG_WARNING: FILE is larger than 1 MB; the config file is not used\n");
}

// Having no config file is a normal state, so it must not cause a warning at each start.
TEST_F(ConfigFileTest, AMissingFileGivesNothingAndNoMessage) {
    std::string log;
    const TrackerSettingTexts settings = read(log);
    EXPECT_FALSE(settings.source || settings.osc || settings.listen);
    EXPECT_EQ(log, "");
}

TEST_F(ConfigFileTest, APipeOrAFolderInItsPlaceIsNotReadWithOneLine) {
    // A pipe nobody writes to would hold up the start for ever if it were opened.
    ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);
    std::string log;
    // The settings are not looked at; the point is that the call returns and leaves one line.
    read(log);
    EXPECT_EQ(log, "OF: OF_LOG_WARNING: FILE is not a regular file; the config file is not used\n");
    // The pipe has to go before a folder can be made under the same name.
    ASSERT_EQ(::unlink(path().c_str()), 0);

    ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
    read(log);
    EXPECT_EQ(log, "OF: OF_LOG_WARNING: FILE is not a regular file; the config file is not used\n");
    ::rmdir(path().c_str());
}

// A file that is there but cannot be read gives one line with the reason,
// and nothing from it is used.
TEST_F(ConfigFileTest, ALoopOfSymbolicLinksIsNotReadWithOneLine) {
    const std::string other = directory_.file("other.conf");
    // A symbolic link may point to a name that does not exist yet, so the first can be made before
    // the second closes the circle. Following either one then leads back to itself until the
    // system gives up.
    ASSERT_EQ(::symlink(other.c_str(), path().c_str()), 0);
    ASSERT_EQ(::symlink(path().c_str(), other.c_str()), 0);
    std::string log;
    read(log);
    // The words after the path are the system's own text for the error, so this line depends on
    // the C library and its language.
    EXPECT_EQ(log, "OF: OF_LOG_WARNING: cannot read FILE: Too many levels of symbolic links; the config file is "
                   "not used\n");
}

TEST_F(ConfigFileTest, AFileWithoutReadPermissionIsNotUsedWithOneLine) {
    // The permission bits do not hold root back, so the read would succeed and the test would fail
    // without a fault in the program.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission; run as a user to check it";
    write("source = /dev/video2\n");
    // The bits are taken away after writing, since the file could not be opened for writing
    // afterwards.
    ASSERT_EQ(::chmod(path().c_str(), 0), 0);
    std::string log;
    const TrackerSettingTexts settings = read(log);
    EXPECT_FALSE(settings.source);
    EXPECT_EQ(log, "OF: OF_LOG_WARNING: cannot read FILE: Permission denied; the config file is not used\n");
}

TEST_F(ConfigFileTest, LivesBesideThePreferences) {
    // The folder named after the program comes from the preferences, so this path lies one level
    // below the one the other tests use. Just the path is compared; no file is needed there.
    ofPreferences preferences("colortracker", directory_.path());
    EXPECT_EQ(configFilePath(preferences), directory_.path() + "/colortracker/colortracker.conf");
}

TEST_F(ConfigFileTest, TheHttpKeyTakesAnAddressByTheRulesOfListen) {
    write("http = 0.0.0.0:8080\n");
    std::string log;
    EXPECT_EQ(read(log).http, "0.0.0.0:8080");
    EXPECT_EQ(log, "");
    // The bad address comes first so that the good line after it can show that one refused key
    // does not end the reading.
    write("http = studio.local:8080\nlisten = 9001\n");
    const TrackerSettingTexts settings = read(log);
    EXPECT_FALSE(settings.http.has_value());
    EXPECT_EQ(settings.listen, "9001");
    // The two searches check the start and the end of the warning and leave out the reason and the
    // accepted forms between them.
    EXPECT_NE(log.find("FILE:1: http: cannot use \"studio.local:8080\""), std::string::npos) << log;
    EXPECT_NE(log.find("; http ignored"), std::string::npos) << log;
}

TEST_F(ConfigFileTest, HueWrapIsYesOrNoAndAnythingElseIsToldAndIgnored) {
    const struct {
        std::string contents;
        // Three states: yes, no, and not given, which leaves the choice to the default or another
        // source.
        std::optional<bool> hueWrap;
        std::string log;
    } cases[] = {
        {"hue-wrap = yes\n", true, ""},
        {"hue-wrap = no\n", false, ""},
        {"hue-wrap = yes\nhue-wrap = no\n", false, ""},
        {"", std::nullopt, ""},
        {"hue-wrap = yes\nhue-wrap = maybe\n", true,
         warning + "2: hue-wrap: \"maybe\" is neither yes nor no; hue-wrap ignored\n"},
        {"hue-wrap = Yes\n", std::nullopt, warning + "1: hue-wrap: \"Yes\" is neither yes nor no; hue-wrap ignored\n"},
    };
    // Each round writes the file anew. The rows show that the last good value counts, that a bad
    // one leaves an earlier good one in place, and that "Yes" with a capital is not yes.
    for (const auto& c : cases) {
        write(c.contents);
        std::string log;
        const TrackerSettingTexts settings = read(log);
        EXPECT_EQ(settings.hueWrap, c.hueWrap) << c.contents;
        EXPECT_EQ(log, c.log) << c.contents;
    }
}

TEST_F(ConfigFileTest, OrientationIsOneOfItsNamesAndAnythingElseIsToldAndIgnored) {
    const struct {
        std::string contents;
        std::optional<std::string> orientation;
        std::string log;
    } cases[] = {
        {"orientation = none\n", "none", ""},
        {"orientation = rotate180\norientation = flip\n", "flip", ""},
        {"orientation = flip\norientation = sideways\n", "flip",
         warning + "2: orientation: \"sideways\" is none of mirror, none, flip or rotate180; orientation ignored\n"},
    };
    for (const auto& c : cases) {
        write(c.contents);
        std::string log;
        // The read fills `log` while this check is evaluated, so the check of the log has to come
        // after it.
        EXPECT_EQ(shown(read(log).orientation), shown(c.orientation)) << c.contents;
        EXPECT_EQ(log, c.log) << c.contents;
    }
}

TEST_F(ConfigFileTest, FpsIsAWholeRateAndAnythingElseIsToldAndIgnored) {
    // Starts with a space because it follows the quoted value in the message, as in fps: "0" is
    // not a whole number.
    const std::string problem = " is not a whole number of frames a second from 1 to 1000; fps ignored\n";
    const struct {
        std::string contents;
        // A number and not text: the line is checked and converted while the file is read.
        std::optional<int> fps;
        std::string log;
    } cases[] = {
        {"fps = 60\n", 60, ""},
        {"fps = 1\nfps = 1000\n", 1000, ""},
        {"fps = 30\nfps = 0\n", 30, warning + "2: fps: \"0\"" + problem},
        {"fps = 1001\n", std::nullopt, warning + "1: fps: \"1001\"" + problem},
        {"fps = 29.97\n", std::nullopt, warning + "1: fps: \"29.97\"" + problem},
        {"fps = -5\n", std::nullopt, warning + "1: fps: \"-5\"" + problem},
        {"fps = 99999999999\n", std::nullopt, warning + "1: fps: \"99999999999\"" + problem},
    };
    // The rows take both ends of the range, the values just outside, and texts that are no whole
    // rate. After "fps = 30", the refused "fps = 0" leaves 30 in place.
    for (const auto& c : cases) {
        write(c.contents);
        std::string log;
        EXPECT_EQ(read(log).fps, c.fps) << c.contents;
        EXPECT_EQ(log, c.log) << c.contents;
    }
}
