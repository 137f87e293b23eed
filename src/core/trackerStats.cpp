// TrackerStats: the figures of each second (see trackerStats.h).
// Layer: the tracker's core (src/core/).
#include "trackerStats.h"

#include <algorithm>
#include <utility>

TrackerStats::TrackerStats(Clock clock) : clock_(std::move(clock)) {}

void TrackerStats::start() {
    beginSecond(clock_());
    figures_ = TrackerFigures{};
}

void TrackerStats::beginSecond(double now) {
    secondStart_ = now;
    frames_ = 0;
    skipped_ = 0;
    samples_ = 0;
    maxLatency_ = 0;
}

void TrackerStats::frameSent(std::optional<double> latencySeconds, long skipped) {
    frames_++;
    skipped_ += std::max(skipped, 0L);
    if (!latencySeconds) return;
    // A clock that the source's time is ahead of gives no negative latency.
    const double latency = std::max(*latencySeconds, 0.0);
    maxLatency_ = std::max(maxLatency_, latency);
    if (samples_ < maxSamples) latencies_[samples_++] = latency;
}

bool TrackerStats::closeSecondIfDue() {
    const double now = clock_();
    if (now < nextDueSeconds()) return false;
    figures_.framesPerSecond = static_cast<double>(frames_) / (now - secondStart_);
    figures_.skippedFrames = skipped_;
    figures_.latencyMaxMs = maxLatency_ * 1000;
    figures_.latencyMedianMs = 0;
    if (samples_ > 0) {
        // The upper of the two middle ones when the count is even.
        auto median = latencies_.begin() + static_cast<std::ptrdiff_t>(samples_ / 2);
        std::nth_element(latencies_.begin(), median, latencies_.begin() + static_cast<std::ptrdiff_t>(samples_));
        figures_.latencyMedianMs = *median * 1000;
    }
    beginSecond(now);
    return true;
}
