// The one rule for complaints that come back: the first in full, the rest
// counted and summarised once a window, a quiet window ending the run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ofLogThrottle.h"
#include "ofUniqueFd.h"

namespace {
// Runs an owner's loop: every half second it polls the summary, then takes
// the occurrences of that moment; returns what would be logged.
std::vector<std::string> logged(ofLogThrottle& throttle, const std::vector<double>& times, double end) {
    std::vector<std::string> lines;
    size_t next = 0;
    for (double now = 0; now <= end; now += 0.5) {
        if (long count = throttle.summaryDue(now)) lines.push_back(std::to_string(count) + " more");
        for (; next < times.size() && times[next] <= now; ++next)
            if (throttle.occurs(now)) lines.push_back("full");
    }
    return lines;
}

struct ThrottleCase {
    const char* what;
    std::vector<double> times;
    double end;
    std::vector<std::string> expected;
};

class LogThrottleRule : public testing::TestWithParam<ThrottleCase> {};

TEST_P(LogThrottleRule, LogsWhatTheRuleSays) {
    ofLogThrottle throttle(10);
    EXPECT_EQ(logged(throttle, GetParam().times, GetParam().end), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogThrottleRule,
    testing::Values(ThrottleCase{"one alone", {0}, 100, {"full"}},
                    ThrottleCase{"repeats within the window", {0, 1, 2, 9}, 10, {"full", "3 more"}},
                    ThrottleCase{"the summary opens a new window", {0, 1, 11, 12}, 40, {"full", "1 more", "2 more"}},
                    ThrottleCase{"a quiet window ends the run", {0, 1, 25}, 30, {"full", "1 more", "full"}},
                    ThrottleCase{"summaries never repeat without news", {0, 1}, 1000, {"full", "1 more"}},
                    ThrottleCase{"not before the window closes", {0, 1}, 9.99, {"full"}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(LogThrottle, WithoutAWindowLogsOnceUntilTheConditionEnds) {
    ofLogThrottle once;
    EXPECT_EQ(logged(once, {0, 100, 1000}, 2000), std::vector<std::string>{"full"});
    EXPECT_TRUE(once.end());
    EXPECT_FALSE(once.end());
    EXPECT_TRUE(once.occurs(3000));
}

TEST(UniqueFd, ClosesOnceWhateverHoldsItLast) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ofUniqueFd reader(ends[0]);
    {
        ofUniqueFd writer(ends[1]);
        ofUniqueFd moved(std::move(writer));
        EXPECT_FALSE(writer.isValid());
        EXPECT_EQ(moved.get(), ends[1]);
    }
    // The write end is closed: the reader sees the end of the pipe.
    char byte;
    EXPECT_EQ(read(reader.get(), &byte, 1), 0);
    const int fd = reader.release();
    EXPECT_FALSE(reader.isValid());
    EXPECT_EQ(close(fd), 0);
}
// A descriptor of a device-I/O seam goes back through the seam's close, once,
// whichever owner holds it last; a moved-over owner closes what it held first.
TEST(UniqueFd, ClosesThroughItsCloserOnceAndMovesItAlong) {
    std::vector<int> closed;
    const auto seamClose = [&closed](int fd) { closed.push_back(fd); };
    {
        ofUniqueFd first(7, seamClose);
        ofUniqueFd second(std::move(first));
        EXPECT_FALSE(first.isValid());
        ofUniqueFd third(8, seamClose);
        third = std::move(second); // 8 goes at once, 7 moves over
        EXPECT_EQ(closed, std::vector<int>{8});
        third.reset(9); // 7 goes; 9 is closed the same way
        EXPECT_EQ(closed, (std::vector<int>{8, 7}));
    }
    EXPECT_EQ(closed, (std::vector<int>{8, 7, 9}));
}
} // namespace
