// KeptColourSaver: see keptColourSaver.h.
// Layer: the tracker's core (src/core/).
#include "keptColourSaver.h"

#include <algorithm>

#include "ofPreferences.h"

KeptColourSaver::KeptColourSaver(std::string applicationName, Clock clock)
    : applicationName_(std::move(applicationName)), clock_(std::move(clock)) {}

void KeptColourSaver::keep(const std::string& source, const TrackerColour& colour) {
    // A keep for another source (a camera replaced meanwhile) is no later
    // state of the due one: that one is written first.
    if (isDue() && due_->source != source) flush();
    due_ = Keep{source, colour};
}

void KeptColourSaver::poll() {
    if (isDue() && clock_() - lastWrite_ >= minimumGapSeconds) flush();
}

void KeptColourSaver::flush() {
    if (!isDue()) return;
    ofPreferences preferences(applicationName_);
    keepColour(preferences, due_->source, due_->colour);
    due_.reset();
    lastWrite_ = clock_();
}

bool KeptColourSaver::nextWakeUp(ofWakeUp& wakeUp) const {
    if (!isDue()) return true;
    // The loop's clock is ofSteadySeconds: the time left, counted on it.
    wakeUp.dueSeconds = ofSteadySeconds() + std::max(0.0, lastWrite_ + minimumGapSeconds - clock_());
    return true;
}
