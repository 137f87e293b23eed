// ofV4l2Grabber: the frame pump (see ofV4l2Grabber.h); the start, unplug
// and return are in ofV4l2GrabberStart.cpp, the camera's settings in
// ofV4l2GrabberControls.cpp.
// Layer: video.
#include "ofV4l2Grabber.h"

#include <cerrno>
#include <utility>

#include "ofLog.h"

namespace {
double steadySeconds(ofV4l2DeviceIo::Clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// The driver's capture time of a buffer (UVC: the monotonic clock at the
// frame's start); a driver that gives none is read at its hand-over, `now`.
double captureSeconds(const v4l2_buffer& buffer, ofV4l2DeviceIo::Clock::time_point now) {
    if (buffer.timestamp.tv_sec == 0 && buffer.timestamp.tv_usec == 0) return steadySeconds(now);
    return static_cast<double>(buffer.timestamp.tv_sec) + buffer.timestamp.tv_usec * 1e-6;
}
} // namespace

ofV4l2Grabber::ofV4l2Grabber(std::string devicePath, ofPreferences preferences, std::shared_ptr<ofV4l2DeviceIo> io)
    : devicePath_(std::move(devicePath)), io_(std::move(io)), enumerator_(io_), stream_(io_), controls_(io_),
      settings_(std::move(preferences)) {}

ofV4l2Grabber::~ofV4l2Grabber() { close(); }

// ---------------------------------------------------------------- frames

void ofV4l2Grabber::update() {
    frameNew_ = false;
    if (state_ == State::capturing) {
        takeFrames();
    } else if (state_ == State::unplugged) {
        lookForReturningCamera();
    } else if (state_ == State::waiting) {
        lookForCameraToStart();
    }
}

bool ofV4l2Grabber::nextWakeUp(ofWakeUp& wakeUp) const {
    if (state_ == State::capturing) {
        // A descriptor that stays readable while DQBUF fails would wake the
        // loop at once, again and again: it is left out until the next try.
        if (recovery_.isDescriptorWatched()) wakeUp.fd = stream_.descriptor();
        wakeUp.dueSeconds = steadySeconds(recovery_.nextStreamingDue());
    }
    if (state_ == State::unplugged || state_ == State::waiting) wakeUp.dueSeconds = steadySeconds(recovery_.nextLook());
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
        restartSilentStream(now);
        return;
    }

    ofV4l2Stream::Drain drain = stream_.drain();
    const std::vector<v4l2_buffer>& drained = stream_.drained();
    recovery_.drained(now, drain.problem, !drained.empty());
    if (drain.gone) {
        handleUnplug(drain.gone->reason);
        return;
    }
    // Newest first: the first one that reads cleanly is the frame.
    bool sizeChanged = false;
    for (auto buffer = drained.rbegin(); buffer != drained.rend() && !frameNew_; ++buffer) {
        ofV4l2Stream::Frame frame = stream_.frameOf(*buffer);
        // An older frame may still show the picture until the new size is agreed.
        if (!frame.markedCorrupt && isLargerThanAgreed(frame) && recovery_.mayAgreeFormat(now)) {
            sizeChanged = true;
            continue;
        }
        frameNew_ = !frame.markedCorrupt && converter_.convert(frame.data, frame.used, pixels_.data());
        if (frameNew_) frameTime_ = captureSeconds(*buffer, now);
        if (!frameNew_) recovery_.frameDropped(camera_.card, damageOf(frame), now);
    }
    if (frameNew_) {
        hasFrame_ = true;
        recovery_.frameDelivered();
    }
    for (const v4l2_buffer& buffer : drained) {
        if (int error = stream_.requeue(buffer)) {
            reportStreamingError(ofError::fromCode("queue buffer", error));
            // An unplug released everything, the drained buffers included.
            if (state_ != State::capturing) return;
        }
    }
    if (sizeChanged)
        agreeOnFormatAgain(now);
    else
        restartSilentStream(now);
}

bool ofV4l2Grabber::isLargerThanAgreed(const ofV4l2Stream::Frame& frame) const {
    return frame.longerThanAgreed || converter_.isLargerThanAgreed(frame.data, frame.used);
}

// The camera sends frames of another size than was agreed: agree again at
// the requested size, and take what the camera answers now. A driver that
// answers as before has sent a damaged frame; that costs a restart of the
// buffers at most every few seconds.
void ofV4l2Grabber::agreeOnFormatAgain(Time now) {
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
    const v4l2_pix_format& after = stream_.agreedFormat();
    if (after.width == before.width && after.height == before.height && after.pixelformat == before.pixelformat)
        recovery_.frameDropped(
            camera_.card,
            "it is larger than the agreed " + std::to_string(after.width) + "x" + std::to_string(after.height), now);
    else
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: frames from %s changed size; now %ux%u", camera_.card.c_str(),
               after.width, after.height);
}

// No frame for a while: the driver may hold every buffer (lost after failed
// dequeues) or have stalled. STREAMOFF takes them all back; streaming starts again.
void ofV4l2Grabber::restartSilentStream(Time now) {
    if (!recovery_.isRestartDue(now)) return;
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
