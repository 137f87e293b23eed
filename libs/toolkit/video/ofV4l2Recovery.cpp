// ofV4l2Recovery: the pacing of looks, restarts and agreements, and the
// lines about frames (see ofV4l2Recovery.h). Layer: video.
#include "ofV4l2Recovery.h"

#include <algorithm>
#include <chrono>

#include "ofLog.h"

namespace {
// Keeps the times and flags from which the grabber learns what is due; it neither waits nor reads
// a clock, as `now` is handed in. lastLook_ paces the searches, while lastProgress_ is the point
// from which silenceStep and nextStreamingDue measure a silence. Buffers reported to drained end
// that silence and undo its steps.
const auto lookInterval = std::chrono::seconds(1);
// Longer than any frame interval a camera uses, even in the dark.
const auto silenceLimit = std::chrono::seconds(2);
const auto dequeueRetryInterval = std::chrono::milliseconds(100);
const auto formatAgreementInterval = std::chrono::seconds(5);
} // namespace

// A true answer also takes the look: with the last one at 10.0 s, 10.9 gives false, 11.0 gives
// true and moves the next to 12.0.
bool ofV4l2Recovery::isLookDue(Time now) {
    if (now - lastLook_ < lookInterval) return false;
    lastLook_ = now;
    return true;
}

ofV4l2Recovery::Time ofV4l2Recovery::nextLook() const { return lastLook_ + lookInterval; }

// A silence and a failing dequeue outlive a reopen: a stall that stays is
// not told again.
void ofV4l2Recovery::streamStarted(Time now) {
    lastProgress_ = now;
    restartedInSilence_ = false;
    dequeueFailing_ = false;
}

void ofV4l2Recovery::drained(Time now, const std::optional<std::string>& problem, bool buffersCame) {
    if (problem && dequeueProblem_.occurs(0)) ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", problem->c_str());
    // A problem after some buffers came does not count as failing, so the descriptor stays
    // watched.
    dequeueFailing_ = problem && !buffersCame;
    if (dequeueFailing_) nextDequeueTry_ = now + dequeueRetryInterval;
    if (!buffersCame) return;
    lastProgress_ = now;
    restartedInSilence_ = false;
    silentReopens_ = 0;
    silence_.end();
}

ofV4l2Recovery::SilenceStep ofV4l2Recovery::silenceStep(Time now) {
    if (now - lastProgress_ < silenceLimit) return SilenceStep::none;
    // Moved without a buffer, to give each step its own two seconds: last buffer at 10 s, restart
    // at 12 s, reopen at 14 s.
    lastProgress_ = now;
    dequeueFailing_ = false;
    if (restartedInSilence_) return SilenceStep::reopen;
    restartedInSilence_ = true;
    return SilenceStep::restart;
}

void ofV4l2Recovery::streamingRestarted(const std::string& camera) {
    if (silence_.occurs(0))
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: no frame from %s for 2 s; streaming restarted", camera.c_str());
}

ofV4l2Recovery::Time ofV4l2Recovery::nextStreamingDue() const {
    const Time silenceEnds = lastProgress_ + silenceLimit;
    // A dequeue that failed at 10.0 s is due again at 10.1 s, well before the silence ends.
    return dequeueFailing_ ? std::min(silenceEnds, nextDequeueTry_) : silenceEnds;
}

void ofV4l2Recovery::formatAgreed(Time now) {
    nextFormatAgreement_ = now + formatAgreementInterval;
    // An agreement sets up the stream anew, so its silence is counted from here.
    lastProgress_ = now;
}

void ofV4l2Recovery::frameDropped(const std::string& camera, const std::string& reason, Time now) {
    reportDamage(camera, now);
    if (damage_.occurs(ofV4l2DeviceIo::seconds(now)))
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: a frame from %s was dropped: %s", camera.c_str(), reason.c_str());
}

void ofV4l2Recovery::reportDamage(const std::string& camera, Time now) {
    if (const long count = damage_.summaryDue(ofV4l2DeviceIo::seconds(now)))
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: %ld damaged frames in the last minute", camera.c_str(), count);
}

void ofV4l2Recovery::frameTimeUntrue(const std::string& camera) {
    if (untrueTimes_.occurs(0))
        ofLogf(OF_LOG_WARNING,
               "ofV4l2Grabber: frame times from %s do not advance as frames come; such frames are timed at their "
               "delivery",
               camera.c_str());
}
