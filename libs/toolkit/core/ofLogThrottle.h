// ofLogThrottle: how often a complaint that keeps coming back is logged, one
// rule for the whole program:
//
//   The first occurrence is logged in full and opens a window. Occurrences
//   within the window are only counted. When the window closes, a count
//   above zero is logged as one summary line and a new window opens; a
//   window that closes with none ends the run, and the next occurrence is
//   logged in full again. A condition that goes away ends the run at once.
//   At the owner's end, what a window still holds is summed up (finish()),
//   so that nothing counted goes unsaid.
//
// A window of infinity (the default) logs a complaint once, until end(). The
// owner keeps the texts and the clock; this only counts. Constant memory, no
// allocation.
// Layer: core.
#pragma once

#include <limits>

class ofLogThrottle {
public:
    explicit ofLogThrottle(double windowSeconds = std::numeric_limits<double>::infinity())
        : windowSeconds_(windowSeconds) {}

    // One occurrence at `now` (seconds on the owner's clock): true when it is
    // to be logged in full, false when it is only counted. Poll summaryDue()
    // first, so an expired window is closed before this one is counted.
    bool occurs(double now) {
        if (inRun_) {
            ++count_;
            return false;
        }
        inRun_ = true;
        windowStart_ = now;
        count_ = 0;
        return true;
    }

    // How many occurrences to report in one summary line at `now`: the count
    // of a window that has closed with some (a new window opens); 0 while the
    // window is open, or when it closed with none (that ends the run).
    long summaryDue(double now) {
        if (!inRun_ || now - windowStart_ < windowSeconds_) return 0;
        const long count = count_;
        if (count == 0) inRun_ = false;
        windowStart_ = now;
        count_ = 0;
        return count;
    }

    // At the owner's end: the occurrences counted and not yet summed up (one
    // last summary line is due when above 0); the run ends.
    long finish() {
        const long count = inRun_ ? count_ : 0;
        end();
        return count;
    }

    // Seconds the window of a summary covered (for "in the last N s").
    double windowSeconds() const { return windowSeconds_; }

    // The condition went away: true when a run was open (a "works again"
    // line is due), false when nothing had been logged.
    bool end() {
        const bool wasInRun = inRun_;
        inRun_ = false;
        count_ = 0;
        return wasInRun;
    }

    bool inRun() const { return inRun_; }

private:
    double windowSeconds_;
    double windowStart_ = 0;
    long count_ = 0;
    bool inRun_ = false;
};
