// ofV4l2FrameRates: listing and choosing frame intervals (see
// ofV4l2FrameRates.h). Layer: video.
#include "ofV4l2FrameRates.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "ofV4l2Types.h"

namespace {
// Products of three 32-bit terms, as a stepwise grid needs, exceed 64 bits.
__extension__ typedef unsigned __int128 Wide;

// A zero in a step would make stepsUpTo or gridPoint divide by zero, so ranges are stepped through
// only after this check.
bool isSense(const v4l2_fract& interval) { return interval.numerator != 0 && interval.denominator != 0; }

// a < b, and a == b, as fractions.
bool faster(const v4l2_fract& a, const v4l2_fract& b) {
    // Intervals are seconds per frame, so the smaller is the faster: 1/30 against 1/15 gives 1 *
    // 15 < 1 * 30. Cross-multiplying avoids rounding, and widening first avoids overflow.
    return Wide(a.numerator) * b.denominator < Wide(b.numerator) * a.denominator;
}
// Compares by value, so 1/30 and 2/60 are the same.
bool same(const v4l2_fract& a, const v4l2_fract& b) { return !faster(a, b) && !faster(b, a); }

// numerator / denominator in lowest terms, when both then fit 32 bits.
std::optional<v4l2_fract> fraction(Wide numerator, Wide denominator) {
    // Euclid's algorithm: `a` ends as the greatest common divisor, and is 0 only when both terms
    // were 0.
    Wide a = numerator, b = denominator;
    while (b != 0) {
        const Wide rest = a % b;
        a = b;
        b = rest;
    }
    if (a == 0) return std::nullopt;
    numerator /= a;
    denominator /= a;
    if (numerator > UINT32_MAX || denominator > UINT32_MAX) return std::nullopt;
    return v4l2_fract{static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(denominator)};
}

// The point min + k * step of a stepwise range.
std::optional<v4l2_fract> gridPoint(const v4l2_frmival_stepwise& range, Wide k) {
    const v4l2_fract &min = range.min, &step = range.step;
    // With min 1/30, step 1/30 and k = 1 this is (30 + 30) / 900, reduced to 1/15.
    return fraction(Wide(min.numerator) * step.denominator + k * step.numerator * min.denominator,
                    Wide(min.denominator) * step.denominator);
}

// How many whole steps fit from min up to `to` (to >= min): floor, or
// rounded up with `up`.
Wide stepsUpTo(const v4l2_frmival_stepwise& range, const v4l2_fract& to, bool up) {
    // (to - min) / step = (tn * md - mn * td) * sd / (td * md * sn)
    const v4l2_fract &min = range.min, &step = range.step;
    // The terms are unsigned, so a `to` below min would wrap round to a huge count. With min 1/30,
    // step 1/100 and to 1/15: (30 - 15) * 100 = 1500 over 15 * 30 = 450, which is 3 steps, or 4
    // with `up`.
    const Wide numerator =
        (Wide(to.numerator) * min.denominator - Wide(min.numerator) * to.denominator) * step.denominator;
    const Wide denominator = Wide(to.denominator) * min.denominator * step.numerator;
    return numerator / denominator + (up && numerator % denominator != 0 ? 1 : 0);
}

// Picks the fastest interval that is not faster than the cap, or the slowest on offer when all are
// faster. The second value of the result tells whether the interval differs from the cap; without
// a cap it is false.
std::optional<ofV4l2RateChoice> chooseFromRange(const v4l2_frmival_stepwise& range, bool continuous,
                                                const std::optional<v4l2_fract>& cap) {
    // A cap of 1/60 on a range starting at 1/30 gives 1/30 and true: the device cannot go that
    // fast.
    if (!cap || !faster(range.min, *cap)) return ofV4l2RateChoice{range.min, cap && !same(range.min, *cap)};
    if (faster(range.max, *cap)) {
        // Every interval is faster than the cap: the slowest.
        const std::optional<v4l2_fract> slowest =
            continuous || !isSense(range.step) ? range.max : gridPoint(range, stepsUpTo(range, range.max, false));
        // A grid point whose reduced terms exceed 32 bits cannot be expressed, so min, known to be
        // valid, stands in.
        return ofV4l2RateChoice{slowest.value_or(range.min), true};
    }
    if (continuous || !isSense(range.step)) return ofV4l2RateChoice{*cap, false};
    // Rounding up lands on the cap or on a slower interval; rounding down could exceed the rate
    // asked for.
    const std::optional<v4l2_fract> point = gridPoint(range, stepsUpTo(range, *cap, true));
    if (!point) return ofV4l2RateChoice{range.min, true};
    return ofV4l2RateChoice{*point, !same(*point, *cap)};
}
} // namespace

ofV4l2IntervalOffer ofV4l2ListIntervals(ofV4l2DeviceIo& io, int fd, std::uint32_t pixelFormat, std::uint32_t width,
                                        std::uint32_t height) {
    ofV4l2IntervalOffer offer;
    v4l2_frmivalenum entry{};
    for (entry.index = 0; entry.index < ofV4l2::listLimit; ++entry.index) {
        // The driver writes into the same struct, so the query fields are set afresh for each
        // call.
        entry.pixel_format = pixelFormat;
        entry.width = width;
        entry.height = height;
        if (io.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &entry) != 0) break;
        if (entry.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            // An interval with a zero term is dropped: 0/1 would count as faster than every real
            // one.
            if (isSense(entry.discrete)) offer.discrete.push_back(entry.discrete);
            continue;
        }
        // Stepwise and continuous have the one entry.
        if (entry.index == 0 && isSense(entry.stepwise.min) && isSense(entry.stepwise.max) &&
            !faster(entry.stepwise.max, entry.stepwise.min)) {
            offer.range = entry.stepwise;
            offer.continuous = entry.type == V4L2_FRMIVAL_TYPE_CONTINUOUS;
        }
        // Ends the listing even when the range was refused; the offer then has no range.
        break;
    }
    return offer;
}

std::optional<ofV4l2RateChoice> ofV4l2ChooseInterval(const ofV4l2IntervalOffer& offer, int maxRate) {
    std::optional<v4l2_fract> cap;
    // A rate becomes its interval, 30 giving 1/30; zero or less means no cap.
    if (maxRate > 0) cap = v4l2_fract{1, static_cast<std::uint32_t>(maxRate)};
    if (offer.range) return chooseFromRange(*offer.range, offer.continuous, cap);
    if (offer.discrete.empty()) return std::nullopt;
    const auto& list = offer.discrete;
    const auto fastest = std::min_element(list.begin(), list.end(), faster);
    if (!cap) return ofV4l2RateChoice{*fastest, false};
    std::optional<v4l2_fract> best; // the fastest not faster than the cap
    // With a cap of 1/30 and 1/60, 1/25 and 1/15 on offer, 1/60 is skipped as too fast and 1/25
    // beats 1/15.
    for (const v4l2_fract& interval : list)
        if (!faster(interval, *cap) && (!best || faster(interval, *best))) best = interval;
    // Every interval is faster than the cap, so the slowest comes nearest: for a cap of 1/10, 1/30
    // rather than 1/60.
    if (!best) return ofV4l2RateChoice{*std::max_element(list.begin(), list.end(), faster), true};
    return ofV4l2RateChoice{*best, !same(*best, *cap)};
}

double ofV4l2Rate(const v4l2_fract& interval) {
    return interval.numerator == 0 ? 0 : static_cast<double>(interval.denominator) / interval.numerator;
}

std::string ofV4l2RateText(double framesPerSecond) {
    char text[32];
    // Four significant digits keep 30000/1001 apart from 30: "29.97" and "30".
    std::snprintf(text, sizeof text, "%.4g", framesPerSecond);
    return text;
}

std::string ofV4l2FormatName(std::uint32_t pixelFormat) {
    switch (pixelFormat) {
    case V4L2_PIX_FMT_RGB24: return "RGB24";
    case V4L2_PIX_FMT_YUYV: return "YUYV";
    case V4L2_PIX_FMT_MJPEG: return "MJPEG";
    case V4L2_PIX_FMT_JPEG: return "JPEG";
    default: break;
    }
    std::string code;
    // A fourcc holds its first character in the lowest byte; bytes outside printable ASCII become
    // '?', so the text is always four printable characters.
    for (int shift = 0; shift < 32; shift += 8) {
        const char c = static_cast<char>((pixelFormat >> shift) & 0xFF);
        code += c >= 0x20 && c < 0x7F ? c : '?';
    }
    return code;
}
