// The camera's frame rate: the choice among the intervals a camera lists
// (discrete, stepwise, continuous; the fastest, or the fastest under a cap),
// and through the grabber on the scripted camera: the format that reaches
// the higher rate, the cap and a rate the camera cannot give, a camera that
// lists none, and the start line that says what was agreed.
#include <linux/videodev2.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "V4l2GrabberFixture.h"
#include "ofV4l2FrameRates.h"
#include "ofV4l2Grabber.h"

namespace {
// V4L2 counts seconds per frame, not frames per second, so per(1, 30) is 30 fps and the smaller of
// two fractions is the faster rate.
v4l2_fract per(std::uint32_t numerator, std::uint32_t denominator) { return {numerator, denominator}; }

// The fraction is written as it stands, not reduced, so a choice of 2/60 is told apart from 1/30.
// An empty choice reads "none", and " missed" is added when the cap could not be met exactly.
std::string shown(const std::optional<ofV4l2RateChoice>& choice) {
    if (!choice) return "none";
    return std::to_string(choice->interval.numerator) + "/" + std::to_string(choice->interval.denominator) +
           (choice->capMissed ? " missed" : "");
}

ofV4l2IntervalOffer discrete(std::vector<v4l2_fract> intervals) {
    ofV4l2IntervalOffer offer;
    offer.discrete = std::move(intervals);
    return offer;
}

// Bounds are intervals too: min is the shortest interval and so the fastest rate, max the slowest.
// range(per(1, 120), per(1, 5), ...) runs from 120 fps down to 5 fps.
ofV4l2IntervalOffer range(v4l2_fract min, v4l2_fract max, v4l2_fract step, bool continuous = false) {
    ofV4l2IntervalOffer offer;
    offer.range = v4l2_frmival_stepwise{min, max, step};
    offer.continuous = continuous;
    return offer;
}

// The lines the grabber logged of itself, less the settings line.
std::string grabberLines(const std::string& out) {
    std::istringstream lines(out);
    std::string said;
    // The prefix is 35 characters long, so substr(35) leaves just the message. Lines with another
    // start, such as "No camera settings to load", are dropped, which keeps the expected texts
    // independent of the stored settings.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("OF: OF_LOG_WARNING: ofV4l2Grabber: ", 0) == 0) said += line.substr(35) + "\n";
    return said;
}
} // namespace

TEST(V4l2FrameRateChoice, TheFastestOrTheFastestUnderTheCapElseTheSlowest) {
    // The list is unsorted on purpose of the cases: neither its first nor its last entry is the
    // fastest or the slowest. 1001/30000 is about 29.97 fps, which is still above a cap of 29, so
    // that cap falls through to 1/15.
    const ofV4l2IntervalOffer several = discrete({per(1, 30), per(1, 60), per(1, 15), per(1001, 30000)});
    // The grid is 1/120, 2/120, 3/120 and so on up to 24/120. A cap of 60 lands on 2/120, given as
    // 1/60; a cap of 50 asks for 2.4/120, and the next longer interval is 3/120, given as 1/40.
    const ofV4l2IntervalOffer stepwise = range(per(1, 120), per(1, 5), per(1, 120));
    // Counted in thousandths, the grid runs from 10 to 100. A cap of 33 asks for about 30.3/1000,
    // so the choice is 31/1000, or about 32.3 fps; 30/1000 would be faster than the cap.
    const ofV4l2IntervalOffer uneven = range(per(1, 100), per(1, 10), per(1, 1000));
    // Here the step plays no part: each interval between the bounds can be had, so a cap of 50
    // gives exactly 1/50. A cap of 100 is shorter than the minimum and ends at 1/90.
    const ofV4l2IntervalOffer continuous = range(per(1, 90), per(1, 1), per(1, 1), true);
    // A cap of 0 means no cap. In the row whose end is off the grid, the intervals are 1/100,
    // 3/100, 5/100 up to 13/100; the next, 15/100, is past 1/7 (about 0.143), so the slowest rate
    // is 13/100 and not the stated maximum.
    const struct {
        const char* what;
        // Some rows build their offer in place. Braced initialisation of an aggregate keeps such a
        // temporary alive as long as the array; if this struct got a constructor, the reference
        // would dangle by the time the loop runs.
        const ofV4l2IntervalOffer& offer;
        int cap;
        std::string chosen;
    } cases[] = {
        {"discrete, no cap: the fastest", several, 0, "1/60"},
        {"discrete, a cap it gives", several, 30, "1/30"},
        {"discrete, the cap is its fastest", several, 60, "1/60"},
        {"discrete, between two: the slower", several, 50, "1/30 missed"},
        {"discrete, 29.97 is faster than 29", several, 29, "1/15 missed"},
        {"discrete, below all: the slowest", several, 10, "1/15 missed"},
        {"discrete, above all: the fastest", several, 1000, "1/60 missed"},
        {"discrete, the cap's interval not in lowest terms", discrete({per(2, 60), per(1, 15)}), 30, "2/60"},
        {"stepwise, no cap", stepwise, 0, "1/120"},
        {"stepwise, a cap on the grid", stepwise, 60, "1/60"},
        {"stepwise, between grid points: the slower", stepwise, 50, "1/40 missed"},
        {"stepwise, below the range: its slowest", stepwise, 4, "1/5 missed"},
        {"stepwise, a step that does not divide", uneven, 33, "31/1000 missed"},
        {"stepwise, its end off the grid", range(per(1, 100), per(1, 7), per(1, 50)), 2, "13/100 missed"},
        {"continuous, any cap within", continuous, 50, "1/50"},
        {"continuous, no cap", continuous, 0, "1/90"},
        {"continuous, above it: its fastest", continuous, 100, "1/90 missed"},
        {"nothing listed", ofV4l2IntervalOffer{}, 30, "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(ofV4l2ChooseInterval(c.offer, c.cap)), c.chosen) << c.what;
}

// Rates are written with at most two decimals in these rows and without trailing zeros: 30000/1001
// becomes 29.97 and 15/2 becomes 7.5. Formats go by the name of their V4L2 constant, not by the
// four-character code, which for MJPEG would read MJPG.
TEST(V4l2FrameRateChoice, RatesAndFormatsAsTheLogWritesThem) {
    EXPECT_EQ(ofV4l2RateText(ofV4l2Rate(per(1, 30))), "30");
    EXPECT_EQ(ofV4l2RateText(ofV4l2Rate(per(1001, 30000))), "29.97");
    EXPECT_EQ(ofV4l2RateText(ofV4l2Rate(per(2, 15))), "7.5");
    EXPECT_EQ(ofV4l2FormatName(V4L2_PIX_FMT_MJPEG), "MJPEG");
    EXPECT_EQ(ofV4l2FormatName(V4L2_PIX_FMT_RGB24), "RGB24");
    EXPECT_EQ(ofV4l2FormatName(V4L2_PIX_FMT_GREY), "GREY");
}

namespace {
using Intervals = FakeV4l2Device::FrameIntervals;

// An entry holds for one format at one size. The default size is the 320x240 that the start test
// asks for; an entry at another size must not influence the rate chosen there.
Intervals at(std::uint32_t format, std::vector<v4l2_fract> list, std::uint32_t width = 320,
             std::uint32_t height = 240) {
    Intervals entry;
    entry.pixelFormat = format;
    entry.width = width;
    entry.height = height;
    entry.discrete = std::move(list);
    return entry;
}

// A row describes the camera before the start and the lines expected after it. The first of the
// lines is the start line; a second follows only when the cap cannot be met or asked for.
struct StartCase {
    const char* name;
    std::vector<std::uint32_t> formats;
    std::vector<Intervals> intervals;
    int cap;
    std::string lines; // after "ofV4l2Grabber: "
    // Left at zero, it stands for a camera that tells no rate either, and the start line then
    // names no number.
    v4l2_fract timePerFrame{}; // the camera's own, for G_PARM
    // Overrides the size the camera gives for a format. One row uses it to hold MJPEG at 160x120,
    // so that its 120 fps cannot win a start at 320x240.
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> sizeOfFormat{};
};
// GoogleTest finds this by argument-dependent lookup. Without it, a failure would print the
// parameter as raw bytes.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

const std::string started = "camera Fake Camera (usb-0000:00:14.0-1) on /dev/video0 started: ";
const std::vector<std::uint32_t> yuyvAndMjpeg{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
// The first entry is neither the fastest nor the slowest, so simply taking the first one would
// fail both the row without a cap (60) and the row with a cap of 5 (15).
const std::vector<v4l2_fract> webcamRates{per(1, 30), per(1, 15), per(1, 60)};

class V4l2StartRate : public V4l2GrabberTest, public ::testing::WithParamInterface<StartCase> {};
} // namespace

// The format is chosen together with the rate. Without a cap, MJPEG at 120 beats YUYV at 30; with
// a cap of 60, MJPEG wins by giving exactly 60; with a cap of 30, YUYV wins because the slowest
// MJPEG rate is 60. If both formats are past the cap, the slower one is taken: MJPEG at 60 rather
// than YUYV at 120.
TEST_P(V4l2StartRate, AgreesOnTheFastestRateItMayAndSaysWhat) {
    const StartCase& c = GetParam();
    FakeV4l2Device::Node& node = fake_->addNode("/dev/video0");
    node.formats = c.formats;
    node.intervals = c.intervals;
    node.timePerFrame = c.timePerFrame;
    node.sizeOfFormat = c.sizeOfFormat;
    ofV4l2Grabber grabber("", preferences(), fake_);
    // The cap has to be set before initGrabber(), which is where the rate is agreed with the
    // camera.
    grabber.setDesiredFrameRate(c.cap);
    const CapturedOutput output = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });
    EXPECT_EQ(grabberLines(output.out), c.lines);
    EXPECT_EQ(output.err, "");
    // Frames come in the format agreed.
    ASSERT_TRUE(fake_->completeFrame("/dev/video0", uniformFrame(node.format.pixelformat, 320, 240, greenish)));
    grabber.update();
    EXPECT_TRUE(grabber.isFrameNew());
    // Nothing is asked of a camera that lists no rates.
    if (c.intervals.empty()) {
        // This also holds for the row with a cap of 60: the cap is reported as impossible to ask
        // for, and no request is sent.
        EXPECT_EQ(countOf(fake_->requests("/dev/video0"), VIDIOC_S_PARM), 0u);
    }

    // A second start says what it agreed again, but a missed cap only once.
    const CapturedOutput again = CapturedOutput::of([&] { EXPECT_TRUE(grabber.initGrabber(320, 240)); });
    // Rows with a missed cap expect two lines, but the second start may repeat only the first.
    // getline() drops the line end, so the comparison below puts it back.
    std::istringstream first(c.lines);
    std::string startLine;
    std::getline(first, startLine);
    EXPECT_EQ(grabberLines(again.out), startLine + "\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, V4l2StartRate,
    testing::Values(
        StartCase{"several_per_size_the_fastest", {V4L2_PIX_FMT_YUYV},
                  {at(V4L2_PIX_FMT_YUYV, webcamRates), at(V4L2_PIX_FMT_YUYV, {per(1, 10)}, 1280, 720)}, 0,
                  started + "320x240 YUYV at 60 fps\n"},
        StartCase{"stepwise", {V4L2_PIX_FMT_YUYV},
                  {[] { Intervals entry = at(V4L2_PIX_FMT_YUYV, {});
                        // With no cap the shortest interval is chosen, 1/100. The entry is built
                        // in a lambda because at() fills only the discrete list.
                        entry.range = v4l2_frmival_stepwise{per(1, 100), per(1, 5), per(1, 100)};
                        return entry; }()}, 0,
                  started + "320x240 YUYV at 100 fps\n"},
        StartCase{"another_format_faster_at_the_size", yuyvAndMjpeg,
                  {at(V4L2_PIX_FMT_YUYV, {per(1, 30)}), at(V4L2_PIX_FMT_MJPEG, {per(1, 30), per(1, 120)})}, 0,
                  started + "320x240 MJPEG at 120 fps\n"},
        StartCase{"a_faster_format_only_smaller_is_not_taken", yuyvAndMjpeg,
                  {at(V4L2_PIX_FMT_YUYV, {per(1, 30)}), at(V4L2_PIX_FMT_MJPEG, {per(1, 120)}, 160, 120)}, 0,
                  started + "320x240 YUYV at 30 fps\n", {}, {{V4L2_PIX_FMT_MJPEG, {160, 120}}}},
        StartCase{"equal_rates_keep_the_converters_order", yuyvAndMjpeg,
                  {at(V4L2_PIX_FMT_YUYV, {per(1, 60)}), at(V4L2_PIX_FMT_MJPEG, {per(1, 60)})}, 0,
                  started + "320x240 YUYV at 60 fps\n"},
        StartCase{"a_cap_it_gives", {V4L2_PIX_FMT_YUYV}, {at(V4L2_PIX_FMT_YUYV, webcamRates)}, 30,
                  started + "320x240 YUYV at 30 fps\n"},
        StartCase{"a_cap_between_its_rates", {V4L2_PIX_FMT_YUYV}, {at(V4L2_PIX_FMT_YUYV, webcamRates)}, 50,
                  started + "320x240 YUYV at 30 fps\n"
                  "Fake Camera gives no 50 fps at 320x240 YUYV; it runs at 30 fps, the nearest slower rate it gives\n"},
        StartCase{"a_cap_below_its_rates", {V4L2_PIX_FMT_YUYV}, {at(V4L2_PIX_FMT_YUYV, webcamRates)}, 5,
                  started + "320x240 YUYV at 15 fps\n"
                  "Fake Camera gives no 5 fps at 320x240 YUYV; it runs at 15 fps, the slowest it gives\n"},
        StartCase{"the_cap_decides_the_format", yuyvAndMjpeg,
                  {at(V4L2_PIX_FMT_YUYV, {per(1, 30)}), at(V4L2_PIX_FMT_MJPEG, {per(1, 60), per(1, 120)})}, 60,
                  started + "320x240 MJPEG at 60 fps\n"},
        StartCase{"under_the_cap_both_formats_tie", yuyvAndMjpeg,
                  {at(V4L2_PIX_FMT_YUYV, {per(1, 30)}), at(V4L2_PIX_FMT_MJPEG, {per(1, 60), per(1, 120)})}, 30,
                  started + "320x240 YUYV at 30 fps\n"},
        StartCase{"past_the_cap_the_slower_format", yuyvAndMjpeg,
                  {at(V4L2_PIX_FMT_YUYV, {per(1, 120)}), at(V4L2_PIX_FMT_MJPEG, {per(1, 60), per(1, 120)})}, 30,
                  started + "320x240 MJPEG at 60 fps\n"
                  "Fake Camera gives no 30 fps at 320x240 MJPEG; it runs at 60 fps, the slowest it gives\n"},
        StartCase{"none_listed_keeps_its_default", {V4L2_PIX_FMT_YUYV}, {}, 0,
                  started + "320x240 YUYV at 30 fps, its default (it lists no rates to choose from)\n", per(1, 30)},
        StartCase{"none_listed_and_a_cap", {V4L2_PIX_FMT_YUYV}, {}, 60,
                  started + "320x240 YUYV at 30 fps, its default (it lists no rates to choose from)\n"
                  "Fake Camera lists no frame rates, so the cap of 60 fps cannot be asked for\n", per(1, 30)},
        StartCase{"none_listed_none_told", {V4L2_PIX_FMT_YUYV}, {}, 0,
                  started + "320x240 YUYV at its default rate (it lists no rates and tells none)\n"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on
