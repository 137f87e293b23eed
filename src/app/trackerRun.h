// TrackerRun: one run of the tracker, from its start to its end, with or
// without a window. The one place that says what the run loop waits on and
// how a run ends.
// Layer: the tracker's front ends (src/app/).
//
// What the loop sleeps on between passes (ofLoopWait), registered by start()
// and taken off when the run object goes:
//  - the frame source: a camera's descriptor, a file's next due frame;
//  - the OSC control input's sockets, while it listens;
//  - the name servers, while a destination's name is resolved;
//  - headless, the stop signals SIGINT and SIGTERM (a signalfd; both are
//    blocked from start() on, so one that comes during set-up ends the run
//    at its first pass);
//  - in the window, the X connection besides (ofAppGlutWindow::idle_cb).
//
// How a run ends: always through end(), once, which tells the receivers
// (the last TUIO bundle, /colortracker/lost) and releases the camera.
//  - Headless: a stop signal ends the loop of runHeadless, which calls end()
//    and returns 0 from main.
//  - In the window: Escape (the toolkit's key dispatch, after testApp has
//    seen the key) and the window's close button call ofExit(0), whose exit
//    callback calls testApp::exit, which calls end(); the toolkit then
//    deletes testApp, its members last to first.
#pragma once

#include <signal.h>

#include "ofLoopWait.h"
#include "ofResult.h"
#include "tracker.h"
#include "trackerOptions.h"

class TrackerRun {
public:
    // Whether the run takes the stop signals itself (headless) or leaves
    // them to their default action.
    enum class Signals { taken, left };

    TrackerRun(Tracker& tracker, Signals signals);
    ~TrackerRun();
    TrackerRun(const TrackerRun&) = delete;
    TrackerRun& operator=(const TrackerRun&) = delete;

    // Takes the stop signals (when asked to), sets the tracker up with
    // `options` and registers what the loop waits on. An error when the
    // signals cannot be taken; nothing is set up then.
    ofResult<void> start(const TrackerOptions& options);
    // A stop signal came since the last call.
    bool stopRequested();
    // Ends the run: the receivers are told, the camera is released. Once;
    // later calls do nothing.
    void end();

private:
    // The stop signals as a descriptor the loop sleeps on. The old mask
    // comes back when the run object goes.
    class StopSignals : public ofLoopWaitSource {
    public:
        ofResult<void> take();
        void release();
        bool received();

    private:
        bool broughtNews() const override { return false; }
        bool nextWakeUp(ofWakeUp& wakeUp) const override;

        sigset_t previousMask_{};
        bool masked_ = false;
        int fd_ = -1;
    };

    Tracker& tracker_;
    const Signals signals_;
    StopSignals stopSignals_;
    std::vector<ofLoopWaitSource*> waitedOn_;
    bool ended_ = false;
};
