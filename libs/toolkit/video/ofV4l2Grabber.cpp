// ofV4l2Grabber: the frame pump (see ofV4l2Grabber.h); the start, unplug
// and return are in ofV4l2GrabberStart.cpp, the camera's settings in
// ofV4l2GrabberControls.cpp.
// Layer: video.
#include "ofV4l2Grabber.h"

#include <cerrno>
#include <iterator>
#include <utility>

#include "ofLog.h"
#include "ofStopRequest.h"
#include "ofV4l2StopAwareIo.h"

ofV4l2Grabber::ofV4l2Grabber(std::string devicePath, ofPreferences preferences, std::shared_ptr<ofV4l2DeviceIo> io)
    : devicePath_(std::move(devicePath)), io_(std::make_shared<ofV4l2StopAwareIo>(std::move(io))), enumerator_(io_),
      stream_(io_), controls_(io_), settings_(std::move(preferences)), opener_(io_) {}

ofV4l2Grabber::~ofV4l2Grabber() { close(); }

// ---------------------------------------------------------------- frames

void ofV4l2Grabber::update() {
    frameNew_ = false;
    framesSkipped_ = 0;
    // The loop ends the run at its next pass: no device call delays that.
    if (ofStopRequested()) return;
    if (search_) {
        advanceSearch();
    } else if (state_ == State::capturing) {
        takeFrames();
    } else if (state_ == State::unplugged) {
        lookForReturningCamera();
    } else if (state_ == State::waiting) {
        lookForCameraToStart();
    }
}

bool ofV4l2Grabber::nextWakeUp(ofWakeUp& wakeUp) const {
    if (search_) {
        wakeUp.fd = opener_.wakeDescriptor();
    } else if (state_ == State::capturing) {
        // A descriptor that stays readable while DQBUF fails would wake the
        // loop at once, again and again: it is left out until the next try.
        if (recovery_.isDescriptorWatched()) wakeUp.fd = stream_.descriptor();
        wakeUp.dueSeconds = ofV4l2DeviceIo::seconds(recovery_.nextStreamingDue());
    } else if (state_ == State::unplugged || state_ == State::waiting) {
        wakeUp.dueSeconds = ofV4l2DeviceIo::seconds(recovery_.nextLook());
    }
    return true;
}

void ofV4l2Grabber::takeFrames() {
    const Time now = io_->now();
    recovery_.reportDamage(camera_.card, now);
    ofV4l2Stream::Readiness readiness = stream_.poll();
    if (readiness == ofV4l2Stream::Readiness::hungUp) {
        handleUnplug("the device hung up");
        return;
    }
    if (readiness == ofV4l2Stream::Readiness::nothing) {
        recovery_.nothingReady();
        handleSilence(now);
        return;
    }

    ofV4l2Stream::Drain drain = stream_.drain();
    const std::vector<v4l2_buffer>& drained = stream_.drained();
    recovery_.drained(now, drain.problem, !drained.empty());
    if (drain.gone) {
        handleUnplug(drain.gone->reason);
        return;
    }
    // Newest first: the first one that reads cleanly is the frame, and the
    // older ones are skipped.
    std::optional<std::string> otherSize; // the newest frame of another size than agreed
    auto candidate = drained.rbegin();
    for (; candidate != drained.rend() && !frameNew_; ++candidate) {
        ofV4l2Stream::Frame frame = stream_.frameOf(*candidate);
        // An older frame may still show the picture until the new size is agreed.
        if (!frame.markedCorrupt && recovery_.mayAgreeFormat(now)) {
            if (std::optional<std::string> mismatch = sizeMismatch(frame)) {
                if (!otherSize) otherSize = mismatch;
                continue;
            }
        }
        frameNew_ = !frame.markedCorrupt && converter_.convert(frame.data, frame.used, pixels_.data());
        if (frameNew_)
            takeFrameTime(*candidate, now);
        else
            recovery_.frameDropped(camera_.card, damageOf(frame), now);
    }
    if (frameNew_) {
        hasFrame_ = true;
        recovery_.frameDelivered();
        framesSkipped_ = static_cast<long>(std::distance(candidate, drained.rend()));
    }
    for (const v4l2_buffer& buffer : drained) {
        if (int error = stream_.requeue(buffer)) {
            reportStreamingError(ofError::fromCode("queue buffer", error));
            // An unplug released everything, the drained buffers included.
            if (state_ != State::capturing) return;
        }
    }
    if (otherSize)
        agreeOnFormatAgain(now, *otherSize);
    else
        handleSilence(now);
}

std::optional<double> ofV4l2Grabber::getFrameAge() const {
    if (!hasFrame_) return std::nullopt;
    return ofV4l2DeviceIo::seconds(io_->now()) - frameTime_;
}

void ofV4l2Grabber::takeFrameTime(const v4l2_buffer& buffer, Time now) {
    const ofV4l2FrameTimes::FrameTime taken = frameTimes_.timeOf(buffer.timestamp, ofV4l2DeviceIo::seconds(now));
    frameTime_ = taken.seconds;
    if (taken.stampUntrue) recovery_.frameTimeUntrue(camera_.card);
}

// Larger (MJPEG headers, uncompressed bytes beyond the image) or, for
// uncompressed frames, shorter than the agreed image: why, in words.
std::optional<std::string> ofV4l2Grabber::sizeMismatch(const ofV4l2Stream::Frame& frame) const {
    const v4l2_pix_format& agreed = stream_.agreedFormat();
    if (frame.longerThanAgreed || converter_.isLargerThanAgreed(frame.data, frame.used))
        return "it is larger than the agreed " + std::to_string(agreed.width) + "x" + std::to_string(agreed.height);
    if (frame.used < converter_.frameBytes()) return damageOf(frame);
    return std::nullopt;
}

// The camera sends frames of another size than was agreed: agree again at
// the requested size, and take what the camera answers now. A driver that
// answers as before has sent a damaged frame (`damage` says how); that
// costs a restart of the buffers at most every few seconds.
void ofV4l2Grabber::agreeOnFormatAgain(Time now, const std::string& damage) {
    recovery_.formatAgreed(now);
    const v4l2_pix_format before = stream_.agreedFormat();
    if (ofResult<void> agreedAgain = stream_.renegotiate(requestedWidth_, requestedHeight_, converter_); !agreedAgain) {
        const ofError& failure = agreedAgain.error();
        if (failure.code == -ENODEV)
            handleUnplug(failure.reason);
        else
            reopen("agreeing on the new frame size failed: " + failure.reason);
        return;
    }
    frameTimes_.start(ofV4l2DeviceIo::seconds(now), stream_.framePeriod());
    const v4l2_pix_format& after = stream_.agreedFormat();
    if (after.width == before.width && after.height == before.height && after.pixelformat == before.pixelformat)
        recovery_.frameDropped(camera_.card, damage, now);
    else
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: frames from %s changed size; now %ux%u", camera_.card.c_str(),
               after.width, after.height);
}

// No frame for a while: the driver may hold every buffer (lost after failed
// dequeues) or have stalled. STREAMOFF takes them all back; streaming starts
// again. A stall that outlasts that may give way to closing the device.
void ofV4l2Grabber::handleSilence(Time now) {
    const ofV4l2Recovery::SilenceStep step = recovery_.silenceStep(now);
    if (step == ofV4l2Recovery::SilenceStep::none) return;
    if (step == ofV4l2Recovery::SilenceStep::reopen) {
        reopen("no frame for 2 s after streaming was restarted", recovery_.isFirstReopenOfSilence());
        return;
    }
    if (int error = stream_.restart()) {
        const ofError failure = ofError::fromCode("restart streaming", error);
        if (failure.code == -ENODEV)
            handleUnplug(failure.reason);
        else
            reopen("no frame for 2 s, and " + failure.reason);
        return;
    }
    recovery_.streamingRestarted(camera_.card);
}

std::string ofV4l2Grabber::damageOf(const ofV4l2Stream::Frame& frame) const {
    if (frame.markedCorrupt) return "the driver marked it as corrupt";
    if (frame.used < converter_.frameBytes())
        return "only " + std::to_string(frame.used) + " of its " + std::to_string(converter_.frameBytes()) +
               " bytes came";
    return "it does not decode";
}

void ofV4l2Grabber::reportStreamingError(const ofError& failure) {
    if (failure.code == -ENODEV)
        handleUnplug(failure.reason);
    else
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", failure.reason.c_str());
}
