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
//  - the web page's server (TrackerPage), while it serves (--http);
//  - the stop signals SIGINT, SIGTERM and SIGHUP (ofStopSignals), as a
//    signalfd. The program blocks them from its first instruction on
//    (processSetup), start() does too (for a run in a test), so one that
//    came before start() is read at the first pass. While it waits unread,
//    ofStopRequested answers true: a camera's start gives up;
//  - in the window, the X connection besides (ofAppGlutWindow::idle_cb).
//
// One pass (update()): the tracker's controls and newest frame, then the
// page's requests and what it sends to those who watch.
//
// How a run ends: always through end(), once, which closes the page, tells
// the receivers (the last TUIO bundle, /colortracker/lost) and releases the
// camera.
//  - Headless: a stop signal ends the loop of runHeadless, which calls end()
//    and returns 0 from main.
//  - In the window: Escape (the toolkit's key dispatch, after testApp has
//    seen the key), the window's close button and a stop signal (seen by
//    testApp::update; a settings dialog open then is cancelled first, see
//    ofAppGlutWindow::runModal) call ofExit(0), whose exit callback calls
//    testApp::exit, which calls end(); the toolkit then deletes testApp,
//    its members last to first. The loss of the X server calls the same
//    exit callback, then ends the process with status 1
//    (ofAppGlutWindow.cpp).
#pragma once

#include <signal.h>

#include "ofLoopWait.h"
#include "ofResult.h"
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
    // One pass of the loop: the tracker, then the page.
    void update();
    // A stop signal came since the last call.
    bool stopRequested();
    // Ends the run: the page closes, the receivers are told, the camera is
    // released. Once; later calls do nothing.
    void end();

    // The web page over the run's tracker.
    TrackerPage& page() { return page_; }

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
    TrackerPage page_;
    StopSignals stopSignals_;
    std::vector<ofLoopWaitSource*> waitedOn_;
    bool ended_ = false;
};
