// ofLoopWait: the run loop as an object (ofEventLoop) and what it waits on.
// Layer: core.
//
// Sources of news other than window events (a frame source, the control
// sockets, the page's server, the stop signals) are added to the loop of the
// run that owns them and removed before they go. After each pass the loop
// asks whether one brought something new; when none did, it sleeps until a
// source's descriptor turns readable, a source's next item is due or the
// caller's own descriptor (the window's X connection) is readable, instead
// of running the same pass again. A source that cannot tell how to wait for
// it, or having no source at all (an application may animate), keeps the
// loop running at every pass.
// exit() asks the loop's owner to leave it after the current pass.
// Adding allocates; a pass does not. Main thread only. The loop holds no
// process-wide state: it lives and ends with the run that owns it.
#pragma once

#include <poll.h>

#include <vector>

// What wakes the loop for a source's next news: a descriptor that turns
// readable (-1: none), and the time it is due in ofSteadySeconds (< 0: none).
struct ofWakeUp {
    int fd = -1;
    double dueSeconds = -1;
};

class ofLoopWaitSource {
public:
    virtual ~ofLoopWaitSource() = default;
    // The last pass brought something new to show.
    virtual bool broughtNews() const = 0;
    // Fills what wakes the loop for the next news; false when the source
    // cannot tell (then the loop never sleeps).
    virtual bool nextWakeUp(ofWakeUp& wakeUp) const = 0;
};

// Seconds on a monotonic clock.
double ofSteadySeconds();

class ofEventLoop {
public:
    ofEventLoop() = default;
    ofEventLoop(const ofEventLoop&) = delete;
    ofEventLoop& operator=(const ofEventLoop&) = delete;

    void add(ofLoopWaitSource& source);
    void remove(ofLoopWaitSource& source);

    // True when the next pass must run at once, without sleeping: a source
    // brought news, cannot tell how to wait, or there is no source.
    bool nextPassIsDue() const;
    // Sleeps until `callerFd` (-1: none) or a source's descriptor is
    // readable or the earliest due time has come; returns at once when one
    // is due already.
    void sleep(int callerFd = -1);

    // Asks the owner to leave the loop after this pass, with `status`.
    void exit(int status = 0);
    bool exitRequested() const { return exitRequested_; }
    int exitStatus() const { return exitStatus_; }

private:
    std::vector<ofLoopWaitSource*> sources_;
    std::vector<pollfd> pollList_;
    bool exitRequested_ = false;
    int exitStatus_ = 0;
};
