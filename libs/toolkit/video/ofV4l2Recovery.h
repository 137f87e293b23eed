// ofV4l2Recovery: the camera grabber's recovery policy: when a camera that
// is not held is looked for, what a silent stream gets, when the format may
// be agreed again, and how damaged frames and failing dequeues are told.
// Layer: video.
//
// The rules:
// - a camera that is not held (none started yet, unplugged, or released to
//   be opened again) is looked for once a second;
// - no frame for two seconds while streaming: streaming is restarted
//   (STREAMOFF takes back every buffer, also those the driver lost); no
//   frame for two seconds after that either: the device is closed and
//   looked for again as above (a stall only that cures);
// - DQBUF failing while poll says a frame is ready: the next try is a tenth
//   of a second later, by time, never by the descriptor, so the loop never
//   spins;
// - the format is agreed again at most every five seconds;
// - a silence and a failing dequeue are told once, until frames come again
//   (a silence's restart, its first reopen and that camera's return);
// - the first damaged frame is told with its reason, then at most one line
//   a minute counts them (ofLogThrottle); a timestamp that cannot be true is
//   told the first time only.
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

    // Streaming has started on a freshly opened device: a silence is counted
    // from `now`, and is first met with a restart.
    void streamStarted(Time now);
    // What a drain brought: whether any buffer came (good or not: the
    // stream is alive), and its first problem, told once until a good frame.
    // A problem with no buffer taken makes the next try wait.
    void drained(Time now, const std::optional<std::string>& problem, bool buffersCame);
    // Nothing was ready: no dequeue failed.
    void nothingReady() { dequeueFailing_ = false; }
    // What a silence calls for at `now`: after the silence limit without
    // buffers a restart of streaming; after as long again, closing the
    // device to open it again.
    enum class SilenceStep { none, restart, reopen };
    SilenceStep silenceStep(Time now);
    // The restart worked: the first of a silence is told.
    void streamingRestarted(const std::string& camera);
    // The device is closed for a silence: true the first time in it, when
    // that is to be told.
    bool isFirstReopenOfSilence() { return ++silentReopens_ == 1; }
    // A camera found again is told, unless it was closed for a silence
    // whose return was told before.
    bool isReturnTold() const { return silentReopens_ <= 1; }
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
    // A frame's timestamp could not be true (ofV4l2FrameTimes): the first is told.
    void frameTimeUntrue(const std::string& camera);

private:
    Time lastLook_{};
    Time lastProgress_{}; // the last buffers, or the start of streaming
    bool restartedInSilence_ = false;
    int silentReopens_ = 0; // closings for the silence under way
    bool dequeueFailing_ = false;
    Time nextDequeueTry_{};
    Time nextFormatAgreement_{};
    ofLogThrottle silence_;        // once until buffers come
    ofLogThrottle dequeueProblem_; // once until a good frame
    ofLogThrottle damage_{60};     // the first, then a count a minute
    ofLogThrottle untrueTimes_;    // the first, ever
};
