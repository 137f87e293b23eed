// KeptColourSaver: see keptColourSaver.h.
// Layer: the tracker's core (src/core/).
#include "keptColourSaver.h"

#include "ofPreferences.h"

KeptColourSaver::KeptColourSaver(std::string applicationName, Clock clock)
    : write_(
          [applicationName = std::move(applicationName)](Keep& due) {
              ofPreferences preferences(applicationName);
              keepColour(preferences, due.source, due.colour);
              // keepColour says itself when the file could not be written;
              // a keep is no reason to wait longer for the next.
              return true;
          },
          minimumGapSeconds, minimumGapSeconds, std::move(clock)) {}

void KeptColourSaver::keep(const std::string& source, const TrackerColour& colour) {
    // A keep for another source (a camera replaced meanwhile) is no later
    // state of the due one: that one is written first.
    if (const Keep* due = write_.due(); due != nullptr && due->source != source) flush();
    write_.makeDue(Keep{source, colour});
}
