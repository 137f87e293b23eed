// ofV4l2Recovery: the camera grabber's recovery policy: when a camera that
// is not held is looked for, what a silent stream gets, when the format may
// be agreed again, and how damaged frames and failing dequeues are told.
// Layer: video.
//
// The rules:
// - a camera that is not held (none started yet, unplugged, or released to
//   be opened again) is looked for once a second;
// - no frame for two seconds while streaming: streaming is restarted
//   (STREAMOFF takes back every buffer, also those the driver lost);
// - DQBUF failing while poll says a frame is ready: the next try is a tenth
//   of a second later, by time, never by the descriptor, so the loop never
//   spins;
// - the format is agreed again at most every five seconds;
// - a silence and a failing dequeue are told once, until frames come again;
// - the first damaged frame is told with its reason, then at most one line
//   a minute counts them (ofLogThrottle).
// It makes no device call: the grabber asks what to do and does it; the
// lines about frames are written here, with the camera's name.
// Cost: constant time and memory per call.
#pragma once

#include <optional>
#include <string>

#include "ofLogThrottle.h"
#include "ofV4l2DeviceIo.h"

class ofV4l2Recovery {
public:
    using Time = ofV4l2DeviceIo::Clock::time_point;

    // ---- Looking for a camera that is not held.

    // From `now` on, the next look is a second away.
    void startLooking(Time now) { lastLook_ = now; }
    // True, once a second, when a look is due.
    bool isLookDue(Time now);
    Time nextLook() const;

    // ---- Streaming.

    // Streaming has (re)started: a silence is counted from `now`.
    void streamStarted(Time now);
    // What a drain brought: whether any buffer came (good or not: the
    // stream is alive), and its first problem, told once until a good frame.
    // A problem with no buffer taken makes the next try wait.
    void drained(Time now, const std::optional<std::string>& problem, bool buffersCame);
    // Nothing was ready: no dequeue failed.
    void nothingReady() { dequeueFailing_ = false; }
    // No buffer came for the silence limit: true once per limit, when
    // streaming is to be restarted.
    bool isRestartDue(Time now);
    // The restart worked: the first of a silence is told.
    void streamingRestarted(const std::string& camera);
    // The descriptor is worth waiting on (not while DQBUF fails).
    bool isDescriptorWatched() const { return !dequeueFailing_; }
    // When the next update is due without the descriptor.
    Time nextStreamingDue() const;

    // ---- The format.

    // A frame of another size than agreed may start an agreement now.
    bool mayAgreeFormat(Time now) const { return now >= nextFormatAgreement_; }
    void formatAgreed(Time now);

    // ---- Damaged frames.

    // A frame was dropped: the first of a run is told with `reason`.
    void frameDropped(const std::string& camera, const std::string& reason, Time now);
    // Tells the count of a minute that has passed; called at every update.
    void reportDamage(const std::string& camera, Time now);
    // A good frame came: a failing dequeue is over.
    void frameDelivered() { dequeueProblem_.end(); }

private:
    Time lastLook_{};
    Time lastProgress_{}; // the last buffers, or the start of streaming
    bool dequeueFailing_ = false;
    Time nextDequeueTry_{};
    Time nextFormatAgreement_{};
    ofLogThrottle silence_;        // once until buffers come
    ofLogThrottle dequeueProblem_; // once until a good frame
    ofLogThrottle damage_{60};     // the first, then a count a minute
};
