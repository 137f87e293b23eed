// KeptColourSaver: writes the colours kept (Enter, /colortracker/keep) into
// the preferences at a bounded pace. Each write replaces the whole file with
// two fsyncs and a rename, and logs a line; a flood of keeps (a held Enter, a
// peer sending bundles of them) written one by one would stop the frames.
// Layer: the tracker's core (src/core/).
//
// The rule (PacedWrite): a keep takes the colour as it is and becomes due; a
// keep that comes while one is due takes its place (the last one wins).
// poll(), called once a pass of the run loop after the pass's keys and
// control messages, writes the due keep when minimumGapSeconds have passed
// since the last write. So the keeps of one pass (a bundle of them) are one write, at most
// one write is due at any time and at most one happens per gap however many
// keeps come, each logging one line saying what was kept. A due keep wakes
// the run loop when its time comes (the saver is one of the tracker's wait
// sources); flush() writes it at the end of a run, so nothing kept is lost.
// Cost: one write per gap at most; a keep that only replaces a due one
// copies a name and six ints.
#pragma once

#include <string>

#include "keptColour.h"
#include "pacedWrite.h"

class KeptColourSaver {
public:
    struct Keep {
        std::string source;
        TrackerColour colour;
    };
    using Clock = PacedWrite<Keep>::Clock;
    static constexpr double minimumGapSeconds = 1;

    // Writes into the preferences of `applicationName`.
    explicit KeptColourSaver(std::string applicationName, Clock clock = ofSteadySeconds);

    // Keeps `colour` for `source` at the next poll() the gap allows.
    void keep(const std::string& source, const TrackerColour& colour);
    // Writes the due keep when the gap since the last write has passed.
    void poll() { write_.poll(); }
    // Writes the due keep now, whatever the time.
    void flush() { write_.flush(); }
    bool isDue() const { return write_.isDue(); }

    // Wakes the run loop when a due keep's gap has passed.
    ofLoopWaitSource& waitSource() { return write_; }

private:
    PacedWrite<Keep> write_;
};
