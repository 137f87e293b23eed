// TrackerStats: how the tracking went over the last second, in the figures
// the OSC output sends once a second (/colortracker/stats) and a status line
// shows: frames per second, the capture-to-send latency's median and maximum
// (the time from the camera taking a frame to the tracker having sent its
// blob), and the frames the source delivered but skipped for a newer one
// (the tracker was too slow for them).
// Layer: the tracker's core (src/core/). Needs a monotonic clock only.
//
// A second is closed when the clock has passed its end: its figures are
// then those of the frames in it, over its true length (a loop that woke
// late makes a longer second, not a higher rate), and the next one starts.
// Latencies are kept in a fixed array of maxSamples a second; frames past
// that still count in the rate, the maximum and the skipped frames, not in
// the median. A second without a frame, or whose source cannot tell when
// its frames were taken, has latencies of 0.
// Cost: one store per frame; closing a second is one selection
// (std::nth_element) over its latencies, linear on average. Nothing is
// allocated after construction.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

#include "ofLoopWait.h"

struct TrackerFigures {
    double framesPerSecond = 0;
    double latencyMedianMs = 0;
    double latencyMaxMs = 0;
    long skippedFrames = 0;
};

class TrackerStats {
public:
    // Seconds on a monotonic clock; tests give their own.
    using Clock = std::function<double()>;
    static constexpr double periodSeconds = 1;
    static constexpr std::size_t maxSamples = 1024;

    explicit TrackerStats(Clock clock = ofSteadySeconds);

    // Starts the first second now, with nothing counted.
    void start();
    // A frame went out `latencySeconds` after it was taken (nothing: its
    // source cannot tell), after `skipped` older frames were passed over.
    void frameSent(std::optional<double> latencySeconds, long skipped);
    // Closes the second when its end has passed; true when it did, the
    // figures then being that second's.
    bool closeSecondIfDue();
    // When the current second ends, on the clock.
    double nextDueSeconds() const { return secondStart_ + periodSeconds; }
    // The last closed second's; all 0 before the first has closed.
    const TrackerFigures& figures() const { return figures_; }

private:
    void beginSecond(double now);

    Clock clock_;
    double secondStart_ = 0;
    long frames_ = 0;
    long skipped_ = 0;
    std::size_t samples_ = 0;
    double maxLatency_ = 0;
    std::array<double, maxSamples> latencies_{};
    TrackerFigures figures_;
};
