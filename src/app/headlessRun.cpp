// HeadlessRun: see headlessRun.h. Layer: the tracker's front ends (src/app/).
#include "headlessRun.h"

#include "ofLog.h"
#include "ofLoopWait.h"
#include "trackerRun.h"

int runHeadless(Tracker& tracker, const TrackerOptions& options) {
    TrackerRun run(tracker);
    if (const ofResult<void> started = run.start(options); !started) {
        // The signals are taken before the tracker is set up, so there is nothing for end() to
        // undo here.
        ofLogf(OF_LOG_ERROR, "headless: %s", started.error().reason.c_str());
        return 1;
    }
    ofEventLoop& loop = run.loop();
    while (!loop.exitRequested()) {
        run.update();
        if (!loop.nextPassIsDue()) loop.sleep();
    }
    // The destructor of TrackerRun does not call end(), so it must be called here.
    run.end();
    return loop.exitStatus();
}
