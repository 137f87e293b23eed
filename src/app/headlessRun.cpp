// HeadlessRun: see headlessRun.h. Layer: the tracker's front ends (src/app/).
#include "headlessRun.h"

#include "ofLog.h"
#include "ofLoopWait.h"
#include "trackerRun.h"

int runHeadless(Tracker& tracker, const TrackerOptions& options) {
    TrackerRun run(tracker, TrackerRun::Signals::taken);
    if (const ofResult<void> started = run.start(options); !started) {
        ofLogf(OF_LOG_ERROR, "headless: %s", started.error().reason.c_str());
        return 1;
    }
    while (!run.stopRequested()) {
        tracker.update();
        if (!ofLoopMustRedraw()) ofLoopSleep(-1);
    }
    run.end();
    return 0;
}
