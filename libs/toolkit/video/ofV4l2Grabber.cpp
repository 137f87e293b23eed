// ofV4l2Grabber: starting, the frame pump, unplug and return, and the
// camera's settings (see ofV4l2Grabber.h). Layer: video.
#include "ofV4l2Grabber.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "ofFixedTexts.h"
#include "ofLog.h"

namespace {
const auto rescanInterval = std::chrono::seconds(1);
// Longer than any frame interval a camera uses, even in the dark.
const auto silenceLimit = std::chrono::seconds(2);
const auto dequeueRetryInterval = std::chrono::milliseconds(100);
const auto formatAgreementInterval = std::chrono::seconds(5);
const auto damageReportInterval = std::chrono::minutes(1);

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

// ---------------------------------------------------------------- start

bool ofV4l2Grabber::initGrabber(int width, int height) {
    close();
    if (width <= 0 || height <= 0) {
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: cannot capture frames of %i x %i", width, height);
        state_ = State::failed;
        return false;
    }
    requestedWidth_ = width;
    requestedHeight_ = height;
    pixels_.assign(static_cast<std::size_t>(width) * height * 3, 0);

    if (startFirstInput(enumerator_.listDevices(devicePath_), true)) return true;
    if (state_ == State::waiting) {
        ofLog(OF_LOG_WARNING, "ofV4l2Grabber: no camera started; looking for one again once a second");
        lastScan_ = io_->now();
    }
    return false;
}

bool ofV4l2Grabber::startFirstInput(const ofV4l2Enumerator::Listing& listing, bool report) {
    // Unless shown otherwise, a camera may yet come or be freed.
    state_ = State::waiting;
    if (report) {
        for (const std::string& path : listing.endlessInputLists)
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: the input list does not end; the first %u are used",
                   path.c_str(), ofV4l2::listLimit);
    }
    if (listing.nodes.empty()) {
        if (report) {
            ofLog(OF_LOG_ERROR, ofFixedText::noCaptureDevices);
            reportNoInputOpened();
        }
        return false;
    }
    if (listing.inputs.empty() && !devicePath_.empty()) {
        // The node asked for by name is the one thing to talk about.
        // ENOTTY: refused unopened, or answered by another driver; it will not change.
        const int openError = listing.devicePathOpenError;
        if (openError != 0 && openError != -ENOTTY) {
            if (report)
                ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: cannot open %s: %s", devicePath_.c_str(),
                       std::strerror(-openError));
        } else if (report) {
            ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s is not a V4L2 capture device", devicePath_.c_str());
            state_ = State::failed;
        }
        return false;
    }
    if (listing.inputs.empty()) {
        if (report) {
            ofLog(OF_LOG_ERROR, ofFixedText::noCaptureChannel);
            ofLog(OF_LOG_ERROR, ofFixedText::grabberNotInitialised);
        }
        return false;
    }
    for (const ofV4l2Input& candidate : listing.inputs) {
        std::vector<std::string> problems;
        if (ofResult<void> opened = openInput(candidate, problems); !opened) {
            if (report) {
                ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s input %u (%s): %s", candidate.path.c_str(), candidate.index,
                       candidate.name.c_str(), opened.error().reason.c_str());
                ofLog(OF_LOG_WARNING, ofFixedText::tryingNextDevice);
            }
            continue;
        }
        if (!problems.empty() && report) {
            std::string joined;
            for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: %s", candidate.path.c_str(), joined.c_str());
            ofLog(OF_LOG_WARNING, ofFixedText::openedWithParameterErrors);
        }
        camera_ = candidate;
        state_ = State::capturing;
        applyStoredSettings(true);
        return true;
    }
    if (report) reportNoInputOpened();
    return false;
}

void ofV4l2Grabber::reportNoInputOpened() {
    ofLog(OF_LOG_ERROR, ofFixedText::grabberErrorBanner);
    // The rule is followed by an empty line.
    ofLog(OF_LOG_ERROR, std::string(ofFixedText::deviceListRule) + "\n");
}

ofResult<void> ofV4l2Grabber::openInput(const ofV4l2Input& input, std::vector<std::string>& problems) {
    ofResult<void> opened = stream_.open(input, requestedWidth_, requestedHeight_, converter_, problems);
    if (opened) {
        dequeueErrorReported_ = false;
        dequeueFailing_ = false;
        silenceReported_ = false;
        lastFrameAt_ = io_->now();
    }
    return opened;
}

void ofV4l2Grabber::close() {
    stream_.release(false);
    state_ = State::idle;
    hasFrame_ = false;
    frameNew_ = false;
}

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
        Time due = lastFrameAt_ + silenceLimit;
        if (dequeueFailing_)
            due = std::min(due, nextDequeueTry_);
        else
            wakeUp.fd = stream_.descriptor();
        wakeUp.dueSeconds = steadySeconds(due);
    }
    if (state_ == State::unplugged || state_ == State::waiting)
        wakeUp.dueSeconds = steadySeconds(lastScan_ + rescanInterval);
    return true;
}

void ofV4l2Grabber::takeFrames() {
    const Time now = io_->now();
    reportDamagedFramesOfTheMinute(now);
    ofV4l2Stream::Readiness readiness = stream_.poll();
    if (readiness == ofV4l2Stream::Readiness::hungUp) {
        handleUnplug("the device hung up");
        return;
    }
    if (readiness == ofV4l2Stream::Readiness::nothing) {
        dequeueFailing_ = false;
        restartSilentStream(now);
        return;
    }

    ofV4l2Stream::Drain drain = stream_.drain();
    if (drain.problem && !dequeueErrorReported_) {
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", drain.problem->c_str());
        dequeueErrorReported_ = true;
    }
    if (drain.gone) {
        handleUnplug(drain.gone->reason);
        return;
    }
    const std::vector<v4l2_buffer>& drained = stream_.drained();
    dequeueFailing_ = drain.problem && drained.empty();
    if (dequeueFailing_) nextDequeueTry_ = now + dequeueRetryInterval;
    if (!drained.empty()) {
        lastFrameAt_ = now;
        silenceReported_ = false;
    }
    // Newest first: the first one that reads cleanly is the frame.
    bool sizeChanged = false;
    for (auto buffer = drained.rbegin(); buffer != drained.rend() && !frameNew_; ++buffer) {
        ofV4l2Stream::Frame frame = stream_.frameOf(*buffer);
        // An older frame may still show the picture until the new size is agreed.
        if (!frame.markedCorrupt && isLargerThanAgreed(frame) && now >= nextFormatAgreement_) {
            sizeChanged = true;
            continue;
        }
        frameNew_ = !frame.markedCorrupt && converter_.convert(frame.data, frame.used, pixels_.data());
        if (frameNew_) frameTime_ = captureSeconds(*buffer, now);
        if (!frameNew_) noteBadFrame(damageOf(frame), now);
    }
    if (frameNew_) {
        hasFrame_ = true;
        dequeueErrorReported_ = false;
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
    nextFormatAgreement_ = now + formatAgreementInterval;
    const v4l2_pix_format before = stream_.agreedFormat();
    if (ofResult<void> agreedAgain = stream_.renegotiate(requestedWidth_, requestedHeight_, converter_); !agreedAgain) {
        const ofError& failure = agreedAgain.error();
        if (failure.code == -ENODEV)
            handleUnplug(failure.reason);
        else
            reopen("agreeing on the new frame size failed: " + failure.reason);
        return;
    }
    lastFrameAt_ = now;
    const v4l2_pix_format& after = stream_.agreedFormat();
    if (after.width == before.width && after.height == before.height && after.pixelformat == before.pixelformat)
        noteBadFrame("it is larger than the agreed " + std::to_string(after.width) + "x" + std::to_string(after.height),
                     now);
    else
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: frames from %s changed size; now %ux%u", camera_.card.c_str(),
               after.width, after.height);
}

// No frame for a while: the driver may hold every buffer (lost after failed
// dequeues) or have stalled. STREAMOFF takes them all back; streaming starts again.
void ofV4l2Grabber::restartSilentStream(Time now) {
    if (now - lastFrameAt_ < silenceLimit) return;
    lastFrameAt_ = now;
    dequeueFailing_ = false;
    if (int error = stream_.restart()) {
        const ofError failure = ofError::fromCode("restart streaming", error);
        if (failure.code == -ENODEV)
            handleUnplug(failure.reason);
        else
            reopen("no frame for 2 s, and " + failure.reason);
        return;
    }
    if (silenceReported_) return;
    silenceReported_ = true;
    ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: no frame from %s for 2 s; streaming restarted", camera_.card.c_str());
}

// The first damaged frame is told with its reason; the ones after it are
// counted, and told at most once a minute.
void ofV4l2Grabber::noteBadFrame(const std::string& reason, Time now) {
    if (lastDamageReport_ && (now - *lastDamageReport_ < damageReportInterval || unreportedDamagedFrames_ > 0)) {
        ++unreportedDamagedFrames_;
        reportDamagedFramesOfTheMinute(now);
        return;
    }
    lastDamageReport_ = now;
    ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: a frame from %s was dropped: %s", camera_.card.c_str(), reason.c_str());
}

std::string ofV4l2Grabber::damageOf(const ofV4l2Stream::Frame& frame) const {
    if (frame.markedCorrupt) return "the driver marked it as corrupt";
    if (frame.used < converter_.frameBytes())
        return "only " + std::to_string(frame.used) + " of its " + std::to_string(converter_.frameBytes()) +
               " bytes came";
    return "it does not decode";
}

void ofV4l2Grabber::reportDamagedFramesOfTheMinute(Time now) {
    if (unreportedDamagedFrames_ == 0 || now - *lastDamageReport_ < damageReportInterval) return;
    ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: %d damaged frames in the last minute", camera_.card.c_str(),
           unreportedDamagedFrames_);
    lastDamageReport_ = now;
    unreportedDamagedFrames_ = 0;
}

void ofV4l2Grabber::reportStreamingError(const ofError& failure) {
    if (failure.code == -ENODEV)
        handleUnplug(failure.reason);
    else
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", failure.reason.c_str());
}

// ---------------------------------------------------------------- unplug and return

void ofV4l2Grabber::handleUnplug(const std::string& reason) {
    ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: camera %s (%s) on %s is gone (%s); waiting for it to come back",
           camera_.card.c_str(), camera_.bus.c_str(), camera_.path.c_str(), reason.c_str());
    stream_.release(true);
    state_ = State::unplugged;
    lastScan_ = io_->now();
}

void ofV4l2Grabber::reopen(const std::string& reason) {
    ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: camera %s on %s: %s; opening it again", camera_.card.c_str(),
           camera_.path.c_str(), reason.c_str());
    stream_.release(false);
    state_ = State::unplugged;
    lastScan_ = io_->now();
}

void ofV4l2Grabber::lookForCameraToStart() {
    const Time now = io_->now();
    if (now - lastScan_ < rescanInterval) return;
    lastScan_ = now;
    if (!startFirstInput(enumerator_.listDevices(devicePath_, false), false)) return;
    ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: camera %s (%s) on %s started", camera_.card.c_str(), camera_.bus.c_str(),
           camera_.path.c_str());
}

void ofV4l2Grabber::lookForReturningCamera() {
    auto now = io_->now();
    if (now - lastScan_ < rescanInterval) return;
    lastScan_ = now;
    // The camera may come back under another node number; a place that does
    // not open is tried again at the next scan.
    bool back = enumerator_.findReturning(camera_, [this](const ofV4l2Input& returning) {
        std::vector<std::string> problems;
        if (!openInput(returning, problems)) return false;
        camera_ = returning;
        return true;
    });
    if (!back) return;
    state_ = State::capturing;
    applyStoredSettings(false);
    ofLogf(OF_LOG_WARNING, "camera %s (%s) is back, capture resumed", camera_.card.c_str(), camera_.bus.c_str());
}

// ---------------------------------------------------------------- settings

std::vector<ofCameraControl> ofV4l2Grabber::listControls() { return listCameraControls().controls; }

// The camera's controls, with one warning for each list its driver never ended.
ofV4l2Controls::Listing ofV4l2Grabber::listCameraControls() {
    ofV4l2Controls::Listing listing = controls_.list(stream_.descriptor());
    for (const ofCameraControl& control : listing.controls) reportCutMenu(control);
    if (listing.endless)
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: the control list does not end; the first %zu are used",
               camera_.path.c_str(), listing.controls.size());
    return listing;
}

void ofV4l2Grabber::reportCutMenu(const ofCameraControl& control) {
    if (control.menuItemsCut)
        ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: menu \"%s\" claims items %i..%i; only the first %u are read",
               control.name.c_str(), control.minimum, control.maximum, ofV4l2::listLimit);
}

std::optional<ofCameraControl> ofV4l2Grabber::getControl(std::uint32_t id) {
    std::optional<ofCameraControl> control = controls_.get(stream_.descriptor(), id);
    if (control) reportCutMenu(*control);
    return control;
}

std::optional<std::int32_t> ofV4l2Grabber::setControl(std::uint32_t id, std::int32_t value) {
    if (!stream_.isOpen()) return std::nullopt;
    ofResult<std::int32_t> applied = controls_.set(stream_.descriptor(), id, value);
    if (applied) return *applied;
    ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", applied.error().reason.c_str());
    return std::nullopt;
}

std::string ofV4l2Grabber::getSettingsKey() const { return ofCameraSettingsStore::keyFor(camera_.card, camera_.name); }

bool ofV4l2Grabber::storeSettings() {
    if (!stream_.isOpen()) {
        ofLog(OF_LOG_ERROR, "ofV4l2Grabber: no camera open, no settings to store");
        return false;
    }
    // A value that cannot be read is not replaced by a guess: nothing is stored.
    ofV4l2Controls::Listing current = listCameraControls();
    if (current.error != 0) {
        ofLogf(OF_LOG_ERROR, ofFixedText::gettingSettingsFailed, -current.error);
        return false;
    }
    return settings_.save(getSettingsKey(), current.controls);
}

bool ofV4l2Grabber::applyStoredSettings() { return applyStoredSettings(true); }

bool ofV4l2Grabber::applyStoredSettings(bool reportWhenNone) {
    if (!stream_.isOpen()) return false;
    std::optional<std::string> stored = settings_.load(getSettingsKey());
    if (!stored) {
        if (reportWhenNone) ofLog(OF_LOG_WARNING, ofFixedText::noStoredSettings);
        return false;
    }
    // A camera that lists no controls at all (it has just gone, say) gets
    // one line, not one per stored setting.
    ofV4l2Controls::Listing current = listCameraControls();
    if (current.error != 0 && current.controls.empty()) {
        ofLogf(OF_LOG_ERROR, ofFixedText::applyingStoredSettingsFailed, -current.error);
        return false;
    }
    ofCameraSettingsStore::Parsed parsed = ofCameraSettingsStore::parse(*stored, current.controls);
    for (const std::string& skipped : parsed.skipped) ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s", skipped.c_str());
    std::vector<int> errors = controls_.apply(stream_.descriptor(), parsed.values);
    for (int error : errors) ofLogf(OF_LOG_ERROR, ofFixedText::applyingStoredSettingsFailed, -error);
    return errors.empty();
}
