// The kept colour: kept and read back per source through the preferences
// file, entries that cannot be used, and the other entries left as they are.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "TempDirectory.h"
#include "keptColour.h"

namespace {
// Six values are given and the seventh, the hue wrap, is left at its default, which an entry with
// hue-wrap=0 compares equal to. The order is hue, saturation, brightness, then their half-widths
// in the same order.
const TrackerColour builtIn{60, 255, 255, 5, 5, 5};

// GoogleTest builds a new fixture object for each test and each parameter, so every one starts
// with an empty preferences folder and sees no entry that another test wrote.
class KeptColourTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(directory_.create(error)) << error;
        // This has to follow create(), since the folder's path is what the preferences are opened
        // on. If create() fails, the ASSERT leaves SetUp early and GoogleTest skips the test body,
        // so no test runs on the placeholder path.
        preferences_ = ofPreferences("colortracker", directory_.path());
    }
    // Loads with the log captured.
    std::optional<TrackerColour> load(const std::string& source, std::string& log) {
        // CapturedOutput::of returns what was printed, not what the lambda returns, so the result
        // leaves through this captured variable. The log is assigned, not appended to: a second
        // call with the same string replaces the first call's text.
        std::optional<TrackerColour> colour;
        log = CapturedOutput::of([&] { colour = loadKeptColour(preferences_, source); }).out;
        return colour;
    }

    // Declared before preferences_, so it is destroyed after it.
    TempDirectory directory_{"kept-colour-test"};
    // Replaced in SetUp by one in the test's own directory.
    ofPreferences preferences_{"colortracker", "/nonexistent"};
};
} // namespace

TEST_F(KeptColourTest, EachSourceGetsBackItsOwnColour) {
    // The colours cover the hue wrap both on and off, half-widths of zero, and the upper limits of
    // 180 for the hue and its width, 255 for saturation and brightness, and 100 for their widths.
    const struct {
        std::string source;
        TrackerColour colour;
        std::string logged; // the source as the log shows it
    } kept[] = {
        {"HD Pro Webcam C920", {12, 200, 90, 7, 30, 40, true}, "HD Pro Webcam C920"},
        {"/home/ana/clips/juggling.mp4", {120, 100, 100, 0, 0, 0, false}, "/home/ana/clips/juggling.mp4"},
        // The most a value can be; a name that would break the log's lines.
        {"/home/ana/clips/a\tb\nc.mp4", {180, 255, 255, 180, 100, 100, true}, "/home/ana/clips/a\\tb\\nc.mp4"},
    };
    // The three sources are kept before any is read back, so a keep that overwrote another
    // source's entry would show in the second loop.
    for (const auto& entry : kept) {
        const CapturedOutput output =
            CapturedOutput::of([&] { EXPECT_TRUE(keepColour(preferences_, entry.source, entry.colour)); });
        // The whole output is compared, so a keep must log exactly this one line. The first source
        // gives "kept hue 12, saturation 200, brightness 90 and their half-widths 7, 30, 40, the
        // hue wrapping around for HD Pro Webcam C920".
        EXPECT_EQ(output.out, "OF: OF_LOG_WARNING: kept hue " + std::to_string(entry.colour.targetHue) +
                                  ", saturation " + std::to_string(entry.colour.targetSat) + ", brightness " +
                                  std::to_string(entry.colour.targetBri) + " and their half-widths " +
                                  std::to_string(entry.colour.hueWidth) + ", " + std::to_string(entry.colour.satWidth) +
                                  ", " + std::to_string(entry.colour.briWidth) +
                                  (entry.colour.hueWrap ? ", the hue wrapping around" : "") + " for " + entry.logged +
                                  "\n");
    }
    // Read back by another object, as at the next start.
    ofPreferences nextStart("colortracker", directory_.path());
    for (const auto& entry : kept) {
        std::optional<TrackerColour> colour;
        const CapturedOutput output = CapturedOutput::of([&] { colour = loadKeptColour(nextStart, entry.source); });
        // Stops the test when nothing was loaded, because the next line dereferences the optional.
        ASSERT_TRUE(colour) << entry.source << output.out;
        EXPECT_TRUE(*colour == entry.colour) << entry.source;
        // Searching backwards from position 0 can only match at the very start, so this is a test
        // for the prefix; the numbers after "hue " are left unchecked.
        EXPECT_EQ(output.out.rfind("OF: OF_LOG_WARNING: using the colour kept for " + entry.logged + ": hue ", 0), 0u)
            << output.out;
    }
    std::string log;
    EXPECT_FALSE(load("/dev/video0", log));
    EXPECT_EQ(log, "") << "a source with nothing kept starts as always, silently";
    EXPECT_FALSE(load("HD Pro Webcam", log)) << "a name is not matched by its start";
}

TEST_F(KeptColourTest, TheLastKeepCountsAndOtherEntriesStay) {
    ASSERT_TRUE(preferences_.set("ofVideoSettings-HD Pro Webcam C920-Camera 1", "Brightness=128\n"));
    // The captured output is dropped: only what ends up in the preferences matters here.
    CapturedOutput::of([&] {
        keepColour(preferences_, "cam", builtIn);
        keepColour(preferences_, "cam", {1, 2, 3, 4, 5, 6});
    });
    std::string log;
    // An empty optional compares unequal to any colour, so a load that finds nothing fails here
    // without being dereferenced.
    EXPECT_TRUE(load("cam", log) == TrackerColour({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(preferences_.get("ofVideoSettings-HD Pro Webcam C920-Camera 1"), "Brightness=128\n");
    // The key is a fixed prefix followed by the source, and the wrap is written out as 0 even when
    // it was never set.
    EXPECT_EQ(preferences_.get("colortracker-colour-cam"),
              "hue=1 saturation=2 brightness=3 hue-width=4 saturation-width=5 brightness-width=6 hue-wrap=0");
}

// The hue wrap is the one field that may be missing from the end of an entry; the table below
// shows that a missing brightness-width makes the entry unreadable.
TEST_F(KeptColourTest, AnEntryKeptBeforeTheHueWrapReadsWithTheWrapOff) {
    ASSERT_TRUE(preferences_.set("colortracker-colour-cam",
                                 "hue=1 saturation=2 brightness=3 hue-width=4 saturation-width=5 brightness-width=6"));
    std::string log;
    EXPECT_TRUE(load("cam", log) == TrackerColour({1, 2, 3, 4, 5, 6, false})) << log;
}

// An empty problem stands for the general "cannot be read" message, which quotes the entry; the
// cases out of range spell out their own text.
struct UnusableCase {
    std::string entry;
    std::string problem; // after "the colour kept for cam "
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UnusableCase. A failure then shows the entry's text.
void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.entry; }

class UnusableKeptColour : public KeptColourTest, public testing::WithParamInterface<UnusableCase> {};

// The entry under test sits between a usable colour of another source and a camera setting whose
// key also contains "cam", so a load that removed or rewrote entries would show.
TEST_P(UnusableKeptColour, GivesOneWarningAndLeavesEveryEntryAsItWas) {
    const UnusableCase& c = GetParam();
    ASSERT_TRUE(preferences_.set("colortracker-colour-cam", c.entry));
    ASSERT_TRUE(preferences_.set("colortracker-colour-other", describeKeptColour(builtIn)));
    ASSERT_TRUE(preferences_.set("ofVideoSettings-cam-Camera 1", "Gain=3\n"));
    std::string log;
    EXPECT_FALSE(load("cam", log));
    // For the entry "green" the expected line reads: the colour kept for cam cannot be read
    // ("green"); the built-in colour is used.
    const std::string problem = c.problem.empty() ? "cannot be read (\"" + c.entry + "\")" : c.problem;
    EXPECT_EQ(log, "OF: OF_LOG_WARNING: the colour kept for cam " + problem + "; the built-in colour is used\n");

    // A load only reads: the unusable entry is neither repaired nor deleted.
    EXPECT_EQ(preferences_.get("colortracker-colour-cam"), c.entry);
    EXPECT_EQ(preferences_.get("ofVideoSettings-cam-Camera 1"), "Gain=3\n");
    EXPECT_TRUE(load("other", log) == builtIn);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, UnusableKeptColour,
    testing::Values(
        // cannot be read
        UnusableCase{"", ""},
        UnusableCase{"green", ""},
        UnusableCase{"hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=5", ""},
        UnusableCase{"hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5 x=1", ""},
        UnusableCase{"hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5 ", ""},
        UnusableCase{"hue=60  saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5", ""},
        UnusableCase{"saturation=255 hue=60 brightness=255 hue-width=5 saturation-width=5 brightness-width=5", ""},
        UnusableCase{"hue=-1 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5", ""},
        UnusableCase{"hue=6x saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5", ""},
        UnusableCase{"hue= saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5", ""},
        UnusableCase{"hue=99999999999 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5",
                     ""},
        // out of range, each field at one past its limit
        UnusableCase{"hue=181 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5",
                     "has hue 181, outside 0..180"},
        UnusableCase{"hue=60 saturation=256 brightness=255 hue-width=5 saturation-width=5 brightness-width=5",
                     "has saturation 256, outside 0..255"},
        UnusableCase{"hue=60 saturation=255 brightness=9999 hue-width=5 saturation-width=5 brightness-width=5",
                     "has brightness 9999, outside 0..255"},
        UnusableCase{"hue=60 saturation=255 brightness=255 hue-width=181 saturation-width=5 brightness-width=5",
                     "has hue-width 181, outside 0..180"},
        UnusableCase{"hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=101 brightness-width=5",
                     "has saturation-width 101, outside 0..100"},
        UnusableCase{"hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=101",
                     "has brightness-width 101, outside 0..100"},
        UnusableCase{"hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5 hue-wrap=2",
                     "has hue-wrap 2, outside 0..1"},
        UnusableCase{"hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5 hue-wrap=",
                     ""}),
    [](const testing::TestParamInfo<UnusableCase>& info) { return "case" + std::to_string(info.index); });
// clang-format on

TEST_F(KeptColourTest, WhatCannotBeKeptIsSaidAndNothingIsWritten) {
    std::string error;
    // A camera that never opened has no name to keep the colour by.
    CapturedOutput output = CapturedOutput::of([&] { EXPECT_FALSE(keepColour(preferences_, "", builtIn)); });
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: the colour was not kept: the camera has not opened, so it has no name "
                          "to keep it by\n");
    // The folder started empty, so a file that cannot be opened here means the refused keep did
    // not even create one.
    EXPECT_FALSE(std::ifstream(preferences_.getFilePath()).is_open());

    // A file where the preferences' folder should be.
    std::ofstream(directory_.file("blocked")) << "x";
    // The path names a regular file, so creating a folder there fails whatever the user's
    // permissions are.
    ofPreferences blocked("colortracker", directory_.file("blocked"));
    // Two errors are expected: one from the preferences about the folder, and one from keepColour
    // naming the source.
    output = CapturedOutput::of([&] { EXPECT_FALSE(keepColour(blocked, "cam", builtIn)); });
    EXPECT_NE(output.err.find("ofPreferences: cannot create directory"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("OF: OF_LOG_ERROR: the colour for cam was not kept\n"), std::string::npos) << output.err;
    // The "kept" line goes to standard output, so this checks that a failed write is not also
    // reported as kept.
    EXPECT_EQ(output.out, "");
}
