// ofLoopWait: lets the run loop sleep while nothing new is there to show.
// Layer: core.
//
// Sources of news other than window events (the video grabbers) register
// here. After each update the window asks whether one brought something new;
// when none did and no event came since the last redraw, it sleeps until its
// X connection, a source's descriptor turns readable or a source's next
// item is due, instead of redrawing the same picture. A source that cannot
// tell how to wait for it, or having no source at all (an application may
// animate), keeps the loop redrawing at every pass, as it always did.
// Registering allocates; a pass does not. Main thread only.
#pragma once

// What wakes the loop for a source's next news: a descriptor that turns
// readable (-1: none), and the time it is due in ofSteadySeconds (< 0: none).
struct ofWakeUp {
    int fd = -1;
    double dueSeconds = -1;
};

class ofLoopWaitSource {
public:
    virtual ~ofLoopWaitSource() = default;
    // The last update brought something new to show.
    virtual bool broughtNews() const = 0;
    // Fills what wakes the loop for the next news; false when the source
    // cannot tell (then the loop never sleeps).
    virtual bool nextWakeUp(ofWakeUp& wakeUp) const = 0;
};

void ofAddLoopWaitSource(ofLoopWaitSource* source);
void ofRemoveLoopWaitSource(ofLoopWaitSource* source);

// Seconds on a monotonic clock.
double ofSteadySeconds();

// True when the loop must redraw now: a source brought news, cannot tell how
// to wait, or there is no source.
bool ofLoopMustRedraw();

// Sleeps until `windowFd` or a source's descriptor is readable or the
// earliest due time has come; returns at once when one is due already.
void ofLoopSleep(int windowFd);
