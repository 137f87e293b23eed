// PacedWrite: a state waiting to be written, written at a bounded pace. What
// the keeps of a colour and the camera's settings share: each write replaces
// a whole file with fsyncs and a rename and logs a line, so a flood of
// changes written one by one would stop the frames.
// Layer: the tracker's core (src/core/).
//
// The rule: a change makes a state due (the owner merges later changes into
// the due one); poll(), called once a pass of the run loop, writes the due
// state when the gap since the last write has passed: gapSeconds after a
// write, retryGapSeconds after one that failed, so a failing disk is not
// asked every second. flush() writes it now (the end of a run). A due state
// wakes the run loop when its time comes: the object is a wait source the
// owner's owner adds to its loop.
// Cost: one write per gap at most; a pass with nothing due compares a flag.
#pragma once

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "ofLoopWait.h"

template <typename State>
class PacedWrite : public ofLoopWaitSource {
public:
    // Seconds on a monotonic clock; tests give their own.
    using Clock = std::function<double()>;
    // Writes the state; false when that failed.
    using Writer = std::function<bool(State&)>;

    PacedWrite(Writer writer, double gapSeconds, double retryGapSeconds, Clock clock)
        : writer_(std::move(writer)), gapSeconds_(gapSeconds), retryGapSeconds_(retryGapSeconds),
          clock_(std::move(clock)) {}
    PacedWrite(const PacedWrite&) = delete;
    PacedWrite& operator=(const PacedWrite&) = delete;

    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The due state, to merge a change into; null when none is due.
    State* due() { return due_ ? &*due_ : nullptr; }
    void makeDue(State state) { due_ = std::move(state); }
    bool isDue() const { return due_.has_value(); }

    void poll() {
        if (isDue() && clock_() - lastWrite_ >= gap()) flush();
    }
    void flush() {
        if (!isDue()) return;
        State state = std::move(*due_);
        due_.reset();
        lastWrite_ = clock_();
        lastWriteFailed_ = !writer_(state);
    }

    bool broughtNews() const override { return false; }
    bool nextWakeUp(ofWakeUp& wakeUp) const override {
        if (!isDue()) return true;
        // The loop's clock is ofSteadySeconds: the time left, counted on it.
        const double dueSeconds = ofSteadySeconds() + std::max(0.0, lastWrite_ + gap() - clock_());
        if (wakeUp.dueSeconds < 0 || dueSeconds < wakeUp.dueSeconds) wakeUp.dueSeconds = dueSeconds;
        return true;
    }

private:
    double gap() const { return lastWriteFailed_ ? retryGapSeconds_ : gapSeconds_; }

    Writer writer_;
    double gapSeconds_;
    double retryGapSeconds_;
    Clock clock_;
    std::optional<State> due_;
    double lastWrite_ = -std::numeric_limits<double>::infinity();
    bool lastWriteFailed_ = false;
};
