// The pace of the writes of kept colours, on a clock of the test's own: the
// keeps of one pass are one write of the last, a flood gives one write a
// gap, and nothing kept is lost at the end or when the source changes.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "KeptColourSaver.h"
#include "TempDirectory.h"
#include "ofPreferences.h"

namespace {

class KeptColourSaverTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(directory_.create(error)) << error;
        ::setenv("XDG_CONFIG_HOME", directory_.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    static TrackerColour colour(int hue) { return {hue, 200, 100, 5, 6, 7}; }
    // What the preferences hold for `source`: its hue, or -1 for nothing.
    static int keptHue(const std::string& source) {
        const std::optional<std::string> entry = ofPreferences("colortracker").get(keptColourKey(source));
        return entry ? std::atoi(entry->c_str() + std::string("hue=").size()) : -1;
    }

    double now_ = 100;
    KeptColourSaver saver_{"colortracker", [this] { return now_; }};
    TempDirectory directory_{"kept-colour-saver"};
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
