// TrackerHarness: a set-up testApp fed by a ScriptedGrabber; frames are built
// as MirroredFrame, in the coordinates of the picture the tracker shows.
// The tracker's seconds (TrackerStats) run on the harness's own clock.
#pragma once

#include <memory>
#include <string>

#include "MirroredFrame.h"
#include "ScriptedGrabber.h"
#include "testApp.h"

class TrackerHarness {
public:
    // `options` as the program would give them; the source is the script's,
    // known by `sourceName` (empty: no name, as a camera that has not opened).
    explicit TrackerHarness(TrackerOptions options = {}, std::string sourceName = "");
    // Delivers the frame, taken at `frameSeconds` (by default a frame
    // period after the last), and runs one update.
    void process(const MirroredFrame& frame, double frameSeconds = -1);
    MirroredFrame blankFrame(Rgb fill = {0, 0, 0}) const {
        return MirroredFrame(Tracker::defaultWidth, Tracker::defaultHeight, fill);
    }

    std::unique_ptr<testApp> app;
    ScriptedGrabber* grabber; // owned by app->tracker
    // The clock of the tracker's figures of each second: it stands still
    // (no /colortracker/stats goes out) until the test moves it.
    double statsSeconds = 0;
};
