// The figures of each second (TrackerStats) on a clock the test moves: the
// rate over the second's true length, the latency's median and maximum, the
// skipped frames, seconds without frames, and the bound on kept latencies.
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "trackerStats.h"

namespace {

struct StatsFixture : ::testing::Test {
    double now = 50.0;
    TrackerStats stats{[this] { return now; }};
    void SetUp() override { stats.start(); }
};

struct SecondCase {
    const char* name;
    // Frames of the second: latency in seconds (nothing: not known), skipped before it.
    std::vector<std::pair<std::optional<double>, long>> frames;
    double length; // seconds from the start to the close, at least one
    TrackerFigures expected;
};

TEST_F(StatsFixture, ASecondsFiguresAreThoseOfItsFrames) {
    const std::vector<SecondCase> cases = {
        {"thirty_steady", std::vector<std::pair<std::optional<double>, long>>(30, {0.012, 0}), 1.0, {30, 12, 12, 0}},
        {"odd_count_median_is_the_middle",
         {{0.010, 0}, {0.050, 2}, {0.020, 0}, {0.030, 1}, {0.040, 0}},
         1.0,
         {5, 30, 50, 3}},
        {"even_count_median_is_the_upper_middle", {{0.004, 0}, {0.001, 0}, {0.003, 0}, {0.002, 0}}, 1.0, {4, 3, 4, 0}},
        {"a_late_close_spreads_the_frames", std::vector<std::pair<std::optional<double>, long>>(30, {0.0, 0}), 1.5,
         {20, 0, 0, 0}},
        {"no_frame", {}, 1.0, {0, 0, 0, 0}},
        {"latency_unknown", {{std::nullopt, 1}, {std::nullopt, 0}}, 1.0, {2, 0, 0, 1}},
        {"a_source_clock_ahead_is_no_negative_latency", {{-0.5, 0}, {0.002, 0}}, 1.0, {2, 2, 2, 0}},
        {"a_negative_skip_count_takes_nothing_off", {{0.002, -5}, {0.002, 3}}, 1.0, {2, 2, 2, 3}},
    };
    for (const SecondCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& frame : c.frames) stats.frameSent(frame.first, frame.second);
        now += 0.999;
        EXPECT_FALSE(stats.closeSecondIfDue());
        now += c.length - 0.999;
        ASSERT_TRUE(stats.closeSecondIfDue());
        const TrackerFigures& figures = stats.figures();
        EXPECT_NEAR(figures.framesPerSecond, c.expected.framesPerSecond, 1e-9);
        EXPECT_NEAR(figures.latencyMedianMs, c.expected.latencyMedianMs, 1e-9);
        EXPECT_NEAR(figures.latencyMaxMs, c.expected.latencyMaxMs, 1e-9);
        EXPECT_EQ(figures.skippedFrames, c.expected.skippedFrames);
        // The next second starts empty, at the close.
        EXPECT_DOUBLE_EQ(stats.nextDueSeconds(), now + TrackerStats::periodSeconds);
    }
}

TEST_F(StatsFixture, FramesBeyondTheKeptLatenciesCountInTheRateAndTheMaximum) {
    const long frames = static_cast<long>(TrackerStats::maxSamples) + 500;
    for (long i = 0; i < frames; i++) stats.frameSent(i < frames - 1 ? 0.001 : 0.250, 0);
    now += 1;
    ASSERT_TRUE(stats.closeSecondIfDue());
    EXPECT_NEAR(stats.figures().framesPerSecond, static_cast<double>(frames), 1e-6);
    EXPECT_NEAR(stats.figures().latencyMedianMs, 1, 1e-9);
    EXPECT_NEAR(stats.figures().latencyMaxMs, 250, 1e-9);
}

TEST_F(StatsFixture, FiguresAreZeroUntilTheFirstSecondClosesAndStartClearsThem) {
    stats.frameSent(0.020, 3);
    EXPECT_EQ(stats.figures().framesPerSecond, 0);
    now += 1;
    ASSERT_TRUE(stats.closeSecondIfDue());
    EXPECT_EQ(stats.figures().skippedFrames, 3);
    stats.start();
    EXPECT_EQ(stats.figures().skippedFrames, 0);
    EXPECT_FALSE(stats.closeSecondIfDue());
}

} // namespace
