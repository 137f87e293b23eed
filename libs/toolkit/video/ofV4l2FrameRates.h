// ofV4l2FrameRates: the frame intervals a camera offers at one format and
// size (VIDIOC_ENUM_FRAMEINTERVALS), and the choice among them: the fastest,
// or under a cap the fastest no faster than it.
// Layer: video.
//
// A driver lists its intervals in one of three ways: discrete (one entry
// per interval, index 0, 1, ... until EINVAL), stepwise (one entry: min,
// max and step, every min + k * step up to max) or continuous (any interval
// from min to max). Intervals are fractions of a second; they are compared
// exactly, as fractions, never as floating point, so that 1/30 and
// 1001/30000 stay apart.
// Limits: a discrete list is read up to ofV4l2::listLimit entries.
// Cost: one ioctl per listed interval; the choice is linear in the list.
#pragma once

#include <linux/videodev2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ofV4l2DeviceIo.h"

// What a camera lists at one format and size; empty when it lists nothing
// (a driver without ENUM_FRAMEINTERVALS, or no entry for that size).
struct ofV4l2IntervalOffer {
    std::vector<v4l2_fract> discrete;
    // Stepwise or continuous: the range, and its step (unused when continuous).
    std::optional<v4l2_frmival_stepwise> range;
    bool continuous = false;

    bool empty() const { return discrete.empty() && !range; }
};

// The interval chosen from an offer.
struct ofV4l2RateChoice {
    v4l2_fract interval{};
    // The cap could not be had exactly: a slower interval (or, when every
    // one is faster, the slowest) was taken instead.
    bool capMissed = false;
};

// The offer of the camera open on `fd` for frames of `pixelFormat` at
// `width` x `height`. Intervals with a zero numerator or denominator are
// left out, as nonsense.
ofV4l2IntervalOffer ofV4l2ListIntervals(ofV4l2DeviceIo& io, int fd, std::uint32_t pixelFormat, std::uint32_t width,
                                        std::uint32_t height);

// The fastest interval of `offer`; with `maxRate` > 0 frames a second, the
// fastest that is not faster than it, else the slowest. Nothing for an
// empty offer.
std::optional<ofV4l2RateChoice> ofV4l2ChooseInterval(const ofV4l2IntervalOffer& offer, int maxRate);

// Frames a second of an interval (0 for a zero numerator).
double ofV4l2Rate(const v4l2_fract& interval);
// "30", "7.5", "29.97": a rate as a log line gives it.
std::string ofV4l2RateText(double framesPerSecond);
// "RGB24", "YUYV", "MJPEG", "JPEG", else the four characters of the code.
std::string ofV4l2FormatName(std::uint32_t pixelFormat);
