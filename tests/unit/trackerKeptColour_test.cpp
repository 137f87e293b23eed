// The kept colour through the tracker: Enter keeps the settings for the
// source, the next set-up with that source starts with them (not with
// --defaults), and an entry that cannot be used leaves the built-in colour.
// The pace of the writes, on a clock of the test's own: the keeps of one
// pass are one write of the last, a flood gives one write a second, and
// nothing kept is lost at the end or when the source changes.
#include <lo/lo.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "FreePort.h"
#include "keptColourSaver.h"
#include "OscReceiver.h"
#include "PollBound.h"
#include "TempDirectory.h"
#include "TrackerHarness.h"
#include "ofKeys.h"
#include "ofPreferences.h"

namespace {
std::vector<int> settingsOf(const Tracker& tracker) {
    const TrackerColour& c = tracker.colour();
    return {c.targetHue, c.targetSat, c.targetBri, c.hueWidth, c.satWidth, c.briWidth};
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
        // Written at the end of the pass, as the state was at the key.
        const CapturedOutput enter = CapturedOutput::of([&] {
            harness->app->keyPressed(OF_KEY_RETURN);
            harness->app->keyPressed('a'); // after Enter: not kept
            harness->app->update();
        });
        EXPECT_EQ(enter.out,
                  "OF: OF_LOG_WARNING: kept hue 12, saturation 200, brightness 90 and their half-widths 7, 30, 40 "
                  "for Cam A\n");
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
    CapturedOutput::of([&] {
        harness->app->keyPressed(OF_KEY_RETURN);
        harness->app->update();
    });
    EXPECT_EQ(preferences.get("colortracker-colour-Cam B"),
              "hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5 hue-wrap=0");
    EXPECT_EQ(preferences.get("colortracker-colour-Cam A"), "hue=60 saturation=255");
}

TEST_F(TrackerKeptColour, TheHueWrapIsKeptWithTheColourPerSource) {
    std::string log;
    {
        auto harness = start("Cam A", log);
        Tracker& tracker = harness->app->tracker;
        ASSERT_FALSE(tracker.colour().hueWrap);
        tracker.setHueWrap(true);
        ASSERT_TRUE(tracker.setTarget(2, 200, 200));
        const CapturedOutput enter = CapturedOutput::of([&] {
            harness->app->keyPressed(OF_KEY_RETURN);
            harness->app->update();
        });
        EXPECT_EQ(enter.out, "OF: OF_LOG_WARNING: kept hue 2, saturation 200, brightness 200 and their half-widths 5, "
                             "5, 5, the hue wrapping around for Cam A\n");
    }
    {
        auto harness = start("Cam B", log);
        CapturedOutput::of([&] {
            harness->app->keyPressed(OF_KEY_RETURN); // kept without the wrap
            harness->app->update();
        });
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
        EXPECT_EQ(harness->app->tracker.colour().hueWrap, row.hueWraps) << row.what;
    }
}

TEST_F(TrackerKeptColour, WithoutANameNothingIsKeptOrLookedFor) {
    std::string log;
    auto harness = start("", log);
    EXPECT_EQ(log, "");
    const CapturedOutput output = CapturedOutput::of([&] {
        harness->app->keyPressed(OF_KEY_RETURN);
        harness->app->update();
    });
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

// A keep still due when the run ends (it came within the gap after a write)
// is written by the end, not lost.
TEST_F(TrackerKeptColour, AKeepStillDueIsWrittenAtTheEnd) {
    std::string log;
    auto harness = start("Cam A", log);
    Tracker& tracker = harness->app->tracker;
    const CapturedOutput output = CapturedOutput::of([&] {
        ASSERT_TRUE(tracker.setTarget(12, 200, 90));
        harness->app->keyPressed(OF_KEY_RETURN);
        harness->app->update(); // written
        ASSERT_TRUE(tracker.setTarget(13, 200, 90));
        harness->app->keyPressed(OF_KEY_RETURN); // due: no pass has come since
        harness->app->exit();
    });
    EXPECT_NE(output.out.find("kept hue 13"), std::string::npos) << output.out;
    EXPECT_EQ(ofPreferences("colortracker").get("colortracker-colour-Cam A"),
              "hue=13 saturation=200 brightness=90 hue-width=5 saturation-width=5 brightness-width=5 hue-wrap=0");
}

// A bundle of keeps, each after a new target, as a peer may send them: one
// write of the last state, and one line, not one per keep; the frames go on.
TEST_F(TrackerKeptColour, KeepsThatComeTogetherAreOneWriteOfTheLastState) {
    const int port = freeLoopbackPort(PortKind::udp);
    TrackerOptions options;
    options.listen = std::to_string(port);
    std::string log;
    auto harness = start("Cam A", log, options);
    Tracker& tracker = harness->app->tracker;

    constexpr int pairs = 18; // 36 messages: as many as 1.5 KB, a datagram's most, holds
    lo_bundle bundle = lo_bundle_new(lo_timetag{0, 1}); // immediately
    for (int i = 1; i <= pairs; i++) {
        lo_message target = lo_message_new();
        for (int value : {i, 100 + i, 200 + i}) lo_message_add_int32(target, value);
        lo_bundle_add_message(bundle, "/colortracker/set/target", target);
        lo_bundle_add_message(bundle, "/colortracker/keep", lo_message_new());
    }
    lo_address address = lo_address_new("127.0.0.1", std::to_string(port).c_str());
    ASSERT_GT(lo_send_bundle(address, bundle), 0);
    lo_address_free(address);
    lo_bundle_free_recursive(bundle);

    const CapturedOutput burst = CapturedOutput::of([&] {
        const auto deadline = std::chrono::steady_clock::now() + scaledBound(std::chrono::seconds(2));
        while (tracker.colour().targetHue != pairs && std::chrono::steady_clock::now() < deadline) harness->app->update();
        harness->app->update();
    });
    EXPECT_EQ(burst.out, "OF: OF_LOG_WARNING: kept hue 18, saturation 118, brightness 218 and their half-widths 5, "
                         "5, 5 for Cam A\n");
    EXPECT_EQ(ofPreferences("colortracker").get("colortracker-colour-Cam A"),
              "hue=18 saturation=118 brightness=218 hue-width=5 saturation-width=5 brightness-width=5 hue-wrap=0");
}

namespace {
class KeptColourSaverTest : public TrackerKeptColour {
protected:
    static TrackerColour colour(int hue) { return {hue, 200, 100, 5, 6, 7}; }
    // What the preferences hold for `source`: its hue, or -1 for nothing.
    static int keptHue(const std::string& source) {
        const std::optional<std::string> entry = ofPreferences("colortracker").get(keptColourKey(source));
        return entry ? std::atoi(entry->c_str() + std::string("hue=").size()) : -1;
    }

    double now_ = 100;
    KeptColourSaver saver_{"colortracker", [this] { return now_; }};
};

// The hues of the "kept" lines of `output`.
std::vector<int> keptHues(const std::string& output) {
    std::vector<int> hues;
    for (size_t at = output.find("kept hue "); at != std::string::npos; at = output.find("kept hue ", at + 1))
        hues.push_back(std::atoi(output.c_str() + at + 9));
    return hues;
}

TEST_F(KeptColourSaverTest, TheKeepsOfAPassAreOneWriteAndAFloodOneWriteAGap) {
    struct Step {
        double at;
        std::vector<int> keeps; // hues kept, then a poll
        std::vector<int> written;
    };
    const std::vector<Step> steps = {
        {100.0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9}}, // a bundle of keeps: one write of the last
        {100.2, {10, 11}, {}},                     // within the gap: due
        {100.5, {12}, {}},                         // the last wins
        {100.9, {}, {}},
        {101.0, {}, {12}}, // the gap is over
        {101.1, {13}, {}},
        {101.5, {}, {}},
        {102.0, {}, {13}},
        {105.0, {14}, {14}}, // long after: at once
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        now_ = step.at;
        const CapturedOutput output = CapturedOutput::of([&] {
            for (int hue : step.keeps) saver_.keep("Cam A", colour(hue));
            saver_.poll();
        });
        EXPECT_EQ(keptHues(output.out), step.written);
        if (!step.written.empty()) {
            EXPECT_EQ(keptHue("Cam A"), step.written.back());
        }
    }
    EXPECT_FALSE(saver_.isDue());
}

TEST_F(KeptColourSaverTest, NothingKeptIsLostAtTheEndOrWhenTheSourceChanges) {
    CapturedOutput::of([&] {
        saver_.keep("Cam A", colour(1));
        saver_.poll();
        saver_.keep("Cam A", colour(2));
    });
    ASSERT_TRUE(saver_.isDue());
    // Another source: the due keep of the first is written at once.
    EXPECT_EQ(keptHues(CapturedOutput::of([&] { saver_.keep("Cam B", colour(3)); }).out), std::vector<int>{2});
    EXPECT_EQ(keptHue("Cam A"), 2);
    // The end of the run writes what is due, whatever the gap.
    EXPECT_EQ(keptHues(CapturedOutput::of([&] { saver_.flush(); }).out), std::vector<int>{3});
    EXPECT_EQ(keptHue("Cam B"), 3);
    EXPECT_FALSE(saver_.isDue());
    EXPECT_EQ(CapturedOutput::of([&] { saver_.flush(); }).out, "");
}

} // namespace
