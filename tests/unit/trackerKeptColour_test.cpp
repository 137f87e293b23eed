// The kept colour through the tracker: Enter keeps the settings for the
// source, the next set-up with that source starts with them (not with
// --defaults), and an entry that cannot be used leaves the built-in colour.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "TempDirectory.h"
#include "TrackerHarness.h"
#include "ofKeys.h"
#include "ofPreferences.h"

namespace {
std::vector<int> settingsOf(const Tracker& tracker) {
    return {tracker.targetHue, tracker.targetSat, tracker.targetBri,
            tracker.hueWidth,  tracker.satWidth,  tracker.briWidth};
}

const std::vector<int> builtIn{60, 255, 255, 5, 5, 5};

TrackerOptions defaultsOption() {
    TrackerOptions options;
    options.useDefaults = true;
    return options;
}

// Each test keeps its preferences in a folder of its own.
class TrackerKeptColour : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(directory_.create(error)) << error;
        ::setenv("XDG_CONFIG_HOME", directory_.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // A tracker set up on the source `name`, with what set-up logged about the colour.
    std::unique_ptr<TrackerHarness> start(const std::string& name, std::string& log,
                                          TrackerOptions options = TrackerOptions()) {
        std::unique_ptr<TrackerHarness> harness;
        const std::string all =
            CapturedOutput::of([&] { harness = std::make_unique<TrackerHarness>(options, name); }).out;
        log.clear();
        std::istringstream lines(all);
        for (std::string line; std::getline(lines, line);)
            if (line.find("colour") != std::string::npos) log += line + "\n";
        return harness;
    }

    TempDirectory directory_{"tracker-kept-colour"};
};
} // namespace

TEST_F(TrackerKeptColour, EnterKeepsForTheSourceAndTheNextStartBeginsWithIt) {
    std::string log;
    {
        auto harness = start("Cam A", log);
        Tracker& tracker = harness->app->tracker;
        ASSERT_EQ(settingsOf(tracker), builtIn);
        ASSERT_TRUE(tracker.setTarget(12, 200, 90));
        ASSERT_TRUE(tracker.setWidths(7, 30, 40));
        EXPECT_EQ(CapturedOutput::of([&] { harness->app->keyPressed(OF_KEY_RETURN); }).out,
                  "OF: OF_LOG_WARNING: kept hue 12, saturation 200, brightness 90 and their half-widths 7, 30, 40 "
                  "for Cam A\n");
        harness->app->keyPressed('a'); // after Enter: not kept
        EXPECT_EQ(settingsOf(tracker), std::vector<int>({13, 200, 90, 7, 30, 40}));
    }
    const struct {
        const char* what;
        std::string source;
        TrackerOptions options;
        std::vector<int> settings;
    } starts[] = {
        {"the same source", "Cam A", {}, {12, 200, 90, 7, 30, 40}},
        {"another source", "Cam B", {}, builtIn},
        {"the same source with --defaults", "Cam A", defaultsOption(), builtIn},
        {"the same source again: --defaults dropped nothing", "Cam A", {}, {12, 200, 90, 7, 30, 40}},
    };
    for (const auto& row : starts) {
        auto harness = start(row.source, log, row.options);
        EXPECT_EQ(settingsOf(harness->app->tracker), row.settings) << row.what;
    }
}

TEST_F(TrackerKeptColour, AnEntryThatCannotBeUsedGivesOneLineAndTheBuiltInColour) {
    ofPreferences preferences("colortracker");
    ASSERT_TRUE(preferences.set("colortracker-colour-Cam A", "hue=60 saturation=255"));
    ASSERT_TRUE(preferences.set("colortracker-colour-Cam B",
                                "hue=10 saturation=20 brightness=30 hue-width=4 saturation-width=101 "
                                "brightness-width=6"));
    std::string log;
    auto harness = start("Cam A", log);
    EXPECT_EQ(settingsOf(harness->app->tracker), builtIn);
    EXPECT_EQ(log, "OF: OF_LOG_WARNING: the colour kept for Cam A cannot be read (\"hue=60 saturation=255\"); the "
                   "built-in colour is used\n");
    harness = start("Cam B", log);
    EXPECT_EQ(settingsOf(harness->app->tracker), builtIn);
    EXPECT_EQ(log, "OF: OF_LOG_WARNING: the colour kept for Cam B has saturation-width 101, outside 0..100; the "
                   "built-in colour is used\n");
    // Enter replaces the bad entry; nothing else in the file is touched.
    CapturedOutput::of([&] { harness->app->keyPressed(OF_KEY_RETURN); });
    EXPECT_EQ(preferences.get("colortracker-colour-Cam B"),
              "hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5 hue-wrap=0");
    EXPECT_EQ(preferences.get("colortracker-colour-Cam A"), "hue=60 saturation=255");
}

TEST_F(TrackerKeptColour, TheHueWrapIsKeptWithTheColourPerSource) {
    std::string log;
    {
        auto harness = start("Cam A", log);
        Tracker& tracker = harness->app->tracker;
        ASSERT_FALSE(tracker.hueWraps());
        tracker.setHueWrap(true);
        ASSERT_TRUE(tracker.setTarget(2, 200, 200));
        EXPECT_EQ(CapturedOutput::of([&] { harness->app->keyPressed(OF_KEY_RETURN); }).out,
                  "OF: OF_LOG_WARNING: kept hue 2, saturation 200, brightness 200 and their half-widths 5, 5, 5, the "
                  "hue wrapping around for Cam A\n");
    }
    {
        auto harness = start("Cam B", log);
        CapturedOutput::of([&] { harness->app->keyPressed(OF_KEY_RETURN); }); // kept without the wrap
    }
    TrackerOptions wrap;
    wrap.hueWrap = true;
    TrackerOptions wrapWithDefaults = defaultsOption();
    wrapWithDefaults.hueWrap = true;
    const struct {
        const char* what;
        std::string source;
        TrackerOptions options;
        bool hueWraps;
    } starts[] = {
        {"the source kept with the wrap", "Cam A", {}, true},
        {"the source kept without it", "Cam B", {}, false},
        {"a source with nothing kept", "Cam C", {}, false},
        {"--hue-wrap over a colour kept without it", "Cam B", wrap, true},
        {"--hue-wrap with nothing kept", "Cam C", wrap, true},
        {"--defaults: the kept wrap is not used", "Cam A", defaultsOption(), false},
        {"--defaults --hue-wrap", "Cam B", wrapWithDefaults, true},
    };
    for (const auto& row : starts) {
        auto harness = start(row.source, log, row.options);
        EXPECT_EQ(harness->app->tracker.hueWraps(), row.hueWraps) << row.what;
    }
}

TEST_F(TrackerKeptColour, WithoutANameNothingIsKeptOrLookedFor) {
    std::string log;
    auto harness = start("", log);
    EXPECT_EQ(log, "");
    const CapturedOutput output = CapturedOutput::of([&] { harness->app->keyPressed(OF_KEY_RETURN); });
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: the colour was not kept: the camera has not opened, so it has no name "
                          "to keep it by\n");
    EXPECT_FALSE(ofPreferences("colortracker").get("colortracker-colour-"));
}

TEST_F(TrackerKeptColour, ACameraThatOpensAfterTheStartGetsItsColourBeforeItsFirstFrame) {
    ofPreferences("colortracker")
        .set("colortracker-colour-Cam A",
             "hue=10 saturation=20 brightness=30 hue-width=4 saturation-width=5 brightness-width=6");
    std::string log;
    auto harness = start("", log); // no camera at the start
    Tracker& tracker = harness->app->tracker;
    EXPECT_EQ(settingsOf(tracker), builtIn);
    harness->grabber->name = "Cam A"; // it opens
    harness->process(harness->blankFrame());
    EXPECT_EQ(settingsOf(tracker), std::vector<int>({10, 20, 30, 4, 5, 6}));
    // Once only: what the user changes afterwards stays.
    harness->app->keyPressed('a');
    harness->process(harness->blankFrame());
    EXPECT_EQ(settingsOf(tracker), std::vector<int>({11, 20, 30, 4, 5, 6}));

    auto withDefaults = start("", log, defaultsOption());
    withDefaults->grabber->name = "Cam A";
    withDefaults->process(withDefaults->blankFrame());
    EXPECT_EQ(settingsOf(withDefaults->app->tracker), builtIn);
}
