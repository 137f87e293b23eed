// TrackerRun: one run of the tracker, from its start to its end, with or
// without a window. The one place that says what the run loop waits on and
// how a run ends.
// Layer: the tracker's front ends (src/app/).
//
// The run owns its event loop (ofEventLoop): what it sleeps on between
// passes is added by start() and taken off when the run object goes, before
// the loop itself:
//  - the frame source: a camera's descriptor, a file's next due frame;
//  - the OSC control input's sockets, while it listens;
//  - the name servers, while a destination's name is resolved;
//  - the web page's server (TrackerPage), while it serves (--http);
//  - the stop signals SIGINT, SIGTERM and SIGHUP (ofStopSignals), as a
//    signalfd. The program blocks them from its first instruction on
//    (processSetup), start() does too (for a run in a test), so one that
//    came before start() is read at the first pass, which then asks the
//    loop to end (ofEventLoop::exit). While it waits unread,
//    ofStopRequested answers true: a camera's start gives up;
//  - in the window, the X connection besides (ofAppGlutWindow::idle_cb).
//
// One pass (update()): the stop signals, then the tracker's controls and
// newest frame, then the page's requests and what it sends to those who
// watch.
//
// How a run ends: always through end(), once, which closes the page, tells
// the receivers (the last TUIO bundle, /colortracker/lost) and releases the
// camera. Nothing of it runs in the process's exit handlers.
//  - Headless: a stop signal ends the loop of runHeadless, which calls end()
//    and returns 0 from main.
//  - In the window: Escape (the toolkit's key dispatch, after testApp has
//    seen the key), the window's close button and a stop signal (seen by
//    testApp::update; a settings dialog open then is cancelled first, see
//    ofAppGlutWindow::runModal) call ofExit(0), which ends the window's
//    loop; ofRunApp then calls testApp::exit, which calls end(), deletes
//    testApp, its members last to first, and main returns the status. The
//    loss of the X server calls the same end (ofEndApp), then ends the
//    process with status 1 (ofAppGlutWindow.cpp).
#pragma once

#include <signal.h>

#include "ofLoopWait.h"
#include "ofResult.h"
#include "ofUniqueFd.h"
#include "tracker.h"
#include "trackerOptions.h"
#include "trackerPage.h"

class TrackerRun {
public:
    explicit TrackerRun(Tracker& tracker);
    ~TrackerRun();
    TrackerRun(const TrackerRun&) = delete;
    TrackerRun& operator=(const TrackerRun&) = delete;

    // Takes the stop signals, sets the tracker up with `options`, opens the
    // page (options.http; one error line when it cannot serve, and the run
    // goes on without it) and registers what the loop waits on. An error
    // when the signals cannot be taken; nothing is set up then.
    ofResult<void> start(const TrackerOptions& options);
    // One pass of the loop: a stop signal that came asks the loop to end and
    // ends the pass; else the tracker, then the page.
    void update();
    // Ends the run: the page closes, the receivers are told, the camera is
    // released. Once; later calls do nothing.
    void end();

    // The web page over the run's tracker.
    TrackerPage& page() { return page_; }
    // What the run waits on between passes.
    ofEventLoop& loop() { return loop_; }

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
        ofUniqueFd fd_;
    };

    // First: it outlives every source added to it.
    ofEventLoop loop_;
    Tracker& tracker_;
    TrackerPage page_;
    StopSignals stopSignals_;
    std::vector<ofLoopWaitSource*> waitedOn_;
    bool ended_ = false;
};
