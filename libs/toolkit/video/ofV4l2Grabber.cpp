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

// The driver's capture time of a buffer (UVC: the monotonic clock at the
// frame's start); a driver that gives none is read at its hand-over.
double captureSeconds(const v4l2_buffer& buffer) {
    if (buffer.timestamp.tv_sec == 0 && buffer.timestamp.tv_usec == 0) return ofSteadySeconds();
    return static_cast<double>(buffer.timestamp.tv_sec) + buffer.timestamp.tv_usec * 1e-6;
}
} // namespace

ofV4l2Grabber::ofV4l2Grabber(std::string devicePath_, ofPreferences preferences, std::shared_ptr<ofV4l2DeviceIo> io_)
    : devicePath(std::move(devicePath_)), io(std::move(io_)), enumerator(io), stream(io), controls(io),
      settings(std::move(preferences)) {}

ofV4l2Grabber::~ofV4l2Grabber() { close(); }

// ---------------------------------------------------------------- start

bool ofV4l2Grabber::initGrabber(int width, int height) {
    close();
    if (width <= 0 || height <= 0) {
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: cannot capture frames of %i x %i", width, height);
        state = State::Failed;
        return false;
    }
    requestedWidth = width;
    requestedHeight = height;
    pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);

    ofV4l2Enumerator::Listing listing = enumerator.listDevices(devicePath);
    if (listing.nodes.empty()) {
        ofLog(OF_LOG_ERROR, ofFixedText::noCaptureDevices);
        reportNoInputOpened();
        return false;
    }
    if (listing.inputs.empty() && !devicePath.empty()) {
        // The node asked for by name is the one thing to talk about.
        // ENOTTY: refused unopened, or answered by another driver.
        const int openError = listing.devicePathOpenError;
        if (openError != 0 && openError != ENOTTY) {
            ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: cannot open %s: %s", devicePath.c_str(), std::strerror(openError));
        } else {
            ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s is not a V4L2 capture device", devicePath.c_str());
        }
        state = State::Failed;
        return false;
    }
    if (listing.inputs.empty()) {
        ofLog(OF_LOG_ERROR, ofFixedText::noCaptureChannel);
        ofLog(OF_LOG_ERROR, ofFixedText::grabberNotInitialised);
        state = State::Failed;
        return false;
    }
    for (const ofV4l2Input& candidate : listing.inputs) {
        std::vector<std::string> problems;
        if (std::optional<ofV4l2Failure> failure = openInput(candidate, problems)) {
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s input %u (%s): %s", candidate.path.c_str(), candidate.index,
                   candidate.name.c_str(), failure->describe().c_str());
            ofLog(OF_LOG_WARNING, ofFixedText::tryingNextDevice);
            continue;
        }
        if (!problems.empty()) {
            std::string joined;
            for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: %s", candidate.path.c_str(), joined.c_str());
            ofLog(OF_LOG_WARNING, ofFixedText::openedWithParameterErrors);
        }
        camera = candidate;
        state = State::Capturing;
        applyStoredSettings(true);
        return true;
    }
    reportNoInputOpened();
    return false;
}

void ofV4l2Grabber::reportNoInputOpened() {
    ofLog(OF_LOG_ERROR, ofFixedText::grabberErrorBanner);
    // The rule is followed by an empty line.
    ofLog(OF_LOG_ERROR, std::string(ofFixedText::deviceListRule) + "\n");
    state = State::Failed;
}

std::optional<ofV4l2Failure> ofV4l2Grabber::openInput(const ofV4l2Input& input, std::vector<std::string>& problems) {
    std::optional<ofV4l2Failure> failure = stream.open(input, requestedWidth, requestedHeight, converter, problems);
    if (!failure) {
        dequeueErrorReported = false;
        badFrameReported = false;
    }
    return failure;
}

void ofV4l2Grabber::close() {
    stream.release(false);
    state = State::Idle;
    hasFrame = false;
    frameNew = false;
}

// ---------------------------------------------------------------- frames

void ofV4l2Grabber::update() {
    frameNew = false;
    if (state == State::Capturing && !stream.isPaused()) {
        takeFrames();
    } else if (state == State::Unplugged) {
        lookForReturningCamera();
    }
}

bool ofV4l2Grabber::nextWakeUp(ofWakeUp& wakeUp) const {
    if (state == State::Capturing && !stream.isPaused()) wakeUp.fd = stream.descriptor();
    if (state == State::Unplugged)
        wakeUp.dueSeconds = std::chrono::duration<double>((lastScan + rescanInterval).time_since_epoch()).count();
    return true;
}

void ofV4l2Grabber::takeFrames() {
    ofV4l2Stream::Readiness readiness = stream.poll();
    if (readiness == ofV4l2Stream::Readiness::HungUp) {
        handleUnplug("the device hung up");
        return;
    }
    if (readiness == ofV4l2Stream::Readiness::Nothing) return;

    ofV4l2Stream::Drain drain = stream.drain();
    if (drain.problem && !dequeueErrorReported) {
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", drain.problem->c_str());
        dequeueErrorReported = true;
    }
    if (drain.gone) {
        handleUnplug(drain.gone->describe());
        return;
    }
    // Newest first: the first one that reads cleanly is the frame.
    const std::vector<v4l2_buffer>& drained = stream.drained();
    for (auto buffer = drained.rbegin(); buffer != drained.rend() && !frameNew; ++buffer) {
        ofV4l2Stream::Frame frame = stream.frameOf(*buffer);
        frameNew = !frame.markedCorrupt && converter.convert(frame.data, frame.used, pixels.data());
        if (frameNew) frameTime = captureSeconds(*buffer);
        if (!frameNew) reportBadFrame(frame);
    }
    if (frameNew) {
        hasFrame = true;
        dequeueErrorReported = false;
        badFrameReported = false;
    }
    for (const v4l2_buffer& buffer : drained) {
        if (int error = stream.requeue(buffer)) {
            reportStreamingError(ofV4l2Failure{"queue buffer", error});
            // An unplug released everything, the drained buffers included.
            if (state != State::Capturing) return;
        }
    }
}

// One line for the first bad frame of a run; the run ends with a good frame.
void ofV4l2Grabber::reportBadFrame(const ofV4l2Stream::Frame& frame) {
    if (badFrameReported) return;
    badFrameReported = true;
    std::string reason = "it does not decode";
    if (frame.markedCorrupt) {
        reason = "the driver marked it as corrupt";
    } else if (frame.used < converter.frameBytes()) {
        reason =
            "only " + std::to_string(frame.used) + " of its " + std::to_string(converter.frameBytes()) + " bytes came";
    }
    ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: a frame from %s was dropped: %s", camera.card.c_str(), reason.c_str());
}

void ofV4l2Grabber::reportStreamingError(const ofV4l2Failure& failure) {
    if (failure.error == -ENODEV)
        handleUnplug(failure.describe());
    else
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", failure.describe().c_str());
}

// ---------------------------------------------------------------- unplug and return

void ofV4l2Grabber::handleUnplug(const std::string& reason) {
    ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: camera %s (%s) on %s is gone (%s); waiting for it to come back",
           camera.card.c_str(), camera.bus.c_str(), camera.path.c_str(), reason.c_str());
    stream.release(true);
    state = State::Unplugged;
    lastScan = io->now();
}

void ofV4l2Grabber::lookForReturningCamera() {
    auto now = io->now();
    if (now - lastScan < rescanInterval) return;
    lastScan = now;
    // The camera may come back under another node number; a place that does
    // not open is tried again at the next scan.
    bool back = enumerator.findReturning(camera, [this](const ofV4l2Input& returning) {
        std::vector<std::string> problems;
        if (openInput(returning, problems)) return false;
        camera = returning;
        return true;
    });
    if (!back) return;
    state = State::Capturing;
    applyStoredSettings(false);
    ofLogf(OF_LOG_WARNING, "camera %s (%s) is back, capture resumed", camera.card.c_str(), camera.bus.c_str());
}

bool ofV4l2Grabber::pauseCapture() {
    if (!stream.isOpen()) return false;
    if (stream.isPaused()) return true;
    if (int error = stream.pause()) {
        reportStreamingError(ofV4l2Failure{"stop streaming", error});
        return false;
    }
    frameNew = false;
    return true;
}

bool ofV4l2Grabber::resumeCapture() {
    if (!stream.isOpen()) return false;
    if (!stream.isPaused()) return true;
    if (int error = stream.resume()) {
        reportStreamingError(ofV4l2Failure{"restart streaming", error});
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- settings

std::vector<ofCameraControl> ofV4l2Grabber::listControls() {
    return controls.list(stream.descriptor(), camera.path).value;
}

std::optional<ofCameraControl> ofV4l2Grabber::getControl(std::uint32_t id) {
    return controls.get(stream.descriptor(), id);
}

std::optional<std::int32_t> ofV4l2Grabber::setControl(std::uint32_t id, std::int32_t value) {
    if (!stream.isOpen()) return std::nullopt;
    ofV4l2Controls::SetResult result = controls.set(stream.descriptor(), id, value);
    if (!result.failure) return result.value;
    ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", result.failure->describe().c_str());
    return std::nullopt;
}

std::string ofV4l2Grabber::getSettingsKey() const { return ofCameraSettingsStore::keyFor(camera.card, camera.name); }

bool ofV4l2Grabber::storeSettings() {
    if (!stream.isOpen()) {
        ofLog(OF_LOG_ERROR, "ofV4l2Grabber: no camera open, no settings to store");
        return false;
    }
    // A value that cannot be read is not replaced by a guess: nothing is stored.
    ofV4l2Result<std::vector<ofCameraControl>> current = controls.list(stream.descriptor(), camera.path);
    if (!current.ok()) {
        ofLogf(OF_LOG_ERROR, ofFixedText::gettingSettingsFailed, -current.error);
        return false;
    }
    return settings.save(getSettingsKey(), current.value);
}

bool ofV4l2Grabber::applyStoredSettings() { return applyStoredSettings(true); }

bool ofV4l2Grabber::applyStoredSettings(bool reportWhenNone) {
    if (!stream.isOpen()) return false;
    std::optional<std::string> stored = settings.load(getSettingsKey());
    if (!stored) {
        if (reportWhenNone) ofLog(OF_LOG_WARNING, ofFixedText::noStoredSettings);
        return false;
    }
    // A camera that lists no controls at all (it has just gone, say) gets
    // one line, not one per stored setting.
    ofV4l2Result<std::vector<ofCameraControl>> current = controls.list(stream.descriptor(), camera.path);
    if (!current.ok() && current.value.empty()) {
        ofLogf(OF_LOG_ERROR, ofFixedText::applyingStoredSettingsFailed, -current.error);
        return false;
    }
    std::vector<int> errors = controls.apply(stream.descriptor(), ofCameraSettingsStore::parse(*stored, current.value));
    for (int error : errors) ofLogf(OF_LOG_ERROR, ofFixedText::applyingStoredSettingsFailed, -error);
    return errors.empty();
}
