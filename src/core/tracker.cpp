// Tracker: set-up, per-frame processing and the controls' rules (see
// tracker.h). Layer: the tracker's core (src/core/).
//
// Per new frame: one turned (by default mirrored) copy of the camera frame,
// one pass from it to the mask (ofxCvRgbToHsvMasks: each pixel's HSV in
// registers against three windows on integer bounds clamped to 0..255, the
// hue's perhaps wrapping; no planes written) and one contour search. The
// planes and the HSV image are made from the picture only when read: the
// views that show them, once per frame. Nothing is allocated per frame
// outside the search, the OSC output and the second's figures (TrackerStats)
// included. `make bench` measures it (processing/tracker) beside the same job
// written with OpenCV's calls.
#include "tracker.h"

#include <algorithm>
#include <optional>

#include "keptColour.h"
#include "ofBaseCameraControls.h"
#include "ofLog.h"
#include "ofPreferences.h"
#include "ofxCvPixelKernels.h"
#include "trackerSource.h"

namespace {
// Said once after the camera's own start-up errors when no camera could be
// started and none was named (a busy one has had its own advice).
constexpr const char* noCameraAdvice =
    "colortracker: no camera to track. Plug one in (it is picked up within a second); check that `ls /dev/video*` "
    "lists it and that you are in the video group (`id -nG`); or track a video or picture file with "
    "TRACKER_SOURCE=FILE (or --source FILE)";

// A pixel passes when its hue, saturation and brightness each lie in their
// window, bounds included; bounds past 0..255 are clamped, and the hue
// window wraps around the hue circle only when asked to.
ofxCvHsvWindow hsvWindowOf(const TrackerColour& c) {
    return {c.hueWrap ? ofxCvByteWindow::circular(c.targetHue - c.hueWidth, c.targetHue + c.hueWidth, trackerHueCircle)
                      : ofxCvByteWindow(c.targetHue - c.hueWidth, c.targetHue + c.hueWidth),
            ofxCvByteWindow(c.targetSat - c.satWidth, c.targetSat + c.satWidth),
            ofxCvByteWindow(c.targetBri - c.briWidth, c.targetBri + c.briWidth)};
}
} // namespace

Tracker::Tracker(int width, int height) : camWidth_(width), camHeight_(height) {}

Tracker::~Tracker() {
    if (grabber_) grabber_->close();
}

std::array<ofLoopWaitSource*, 5> Tracker::waitSources() {
    return {this, &controlInput_.waitSource(), &blobSender_.waitSource(), &keptColourSaver_.waitSource(),
            &cameraSettingsSaver_.waitSource()};
}

void Tracker::setGrabber(std::unique_ptr<ofBaseVideoGrabber> source) {
    cameraSettingsSaver_.flush(); // while its camera is there
    if (grabber_) grabber_->close();
    grabber_ = std::move(source);
}

void Tracker::setup(const TrackerOptions& options) {
    colour_ = TrackerColour();
    colour_.hueWrap = options.hueWrap;
    view_ = cameraView;
    orientation_ = options.orientation;

    noCameraAdvicePending_ = false;
    if (!grabber_) {
        noCameraAdvicePending_ = options.source.empty();
        grabber_ = makeTrackerSource(options.source.c_str(), applicationName);
    }
    grabber_->setPixelFormat(OF_PIXELS_RGB);
    grabber_->setDesiredFrameRate(options.fps);
    grabber_->initGrabber(camWidth_, camHeight_);
    adviseWhenNoCamera();
    // A camera is known by its name once it has opened: now, or when one
    // comes later, before its first frame is processed.
    keptColourPending_ = !options.useDefaults;
    if (keptColourPending_) takeKeptColour();

    cameraImage_.allocate(camWidth_, camHeight_);
    hsvImage_.allocate(camWidth_, camHeight_);
    planes_.hue.allocate(camWidth_, camHeight_);
    planes_.sat.allocate(camWidth_, camHeight_);
    planes_.bri.allocate(camWidth_, camHeight_);
    maskImage_.allocate(camWidth_, camHeight_);

    blobSender_.open(options.osc.c_str(), options.oscOrigin);
    controlInput_.setCheck([this](const ControlCommand& command) { return cameraCommandProblem(command); });
    controlInput_.open(options.listen);
    stats_.start();
}

bool Tracker::nextWakeUp(ofWakeUp& wakeUp) const {
    if (grabber_ && !grabber_->nextWakeUp(wakeUp)) return false;
    // The figures go out once a second, frames or none.
    if (blobSender_.isOn() && (wakeUp.dueSeconds < 0 || stats_.nextDueSeconds() < wakeUp.dueSeconds))
        wakeUp.dueSeconds = stats_.nextDueSeconds();
    return true;
}

void Tracker::update() {
    for (const ControlCommand& command : controlInput_.poll()) apply(command);
    keptColourSaver_.poll();
    cameraSettingsSaver_.poll();
    blobSender_.poll();
    if (stats_.closeSecondIfDue()) blobSender_.sendStats(stats_.figures());
    if (!grabber_) return;
    grabber_->update();
    adviseWhenNoCamera();
    if (!grabber_->isFrameNew()) return;
    if (keptColourPending_) takeKeptColour();

    cameraImage_.setFromPixelsOriented(grabber_->getPixels(), camWidth_, camHeight_, orientation_);
    planesStale_ = hsvImageStale_ = true;
    hasPicture_ = true;

    buildMask();
    maskImage_.flagImageChanged();

    blobFinder_.findContours(maskImage_, 50, (camWidth_ * camHeight_) / 2, 1, false, true);
    if (blobSender_.isOn()) sendBlob();
    stats_.frameSent(grabber_->getFrameAge(), grabber_->getFramesSkipped());
}

void Tracker::adviseWhenNoCamera() {
    if (!noCameraAdvicePending_ || grabber_->isOpening()) return;
    noCameraAdvicePending_ = false;
    const ofBaseCameraControls* camera = grabber_->getCameraControls();
    if ((camera == nullptr || !camera->isCameraOpen()) && !grabber_->isCameraBusy())
        ofLog(OF_LOG_ERROR, noCameraAdvice);
}

// The receivers are told first.
void Tracker::exit() {
    blobSender_.sendEnd();
    keptColourSaver_.flush();
    cameraSettingsSaver_.flush();
    controlInput_.close();
    if (grabber_) grabber_->close();
}

void Tracker::sendBlob() {
    BlobReport report;
    report.found = blobFinder_.blobCount > 0;
    if (report.found) {
        const ofxCvBlob& blob = blobFinder_.blobs[0];
        const float width = camWidth_, height = camHeight_;
        report.x = blob.centroid.x / width;
        report.y = blob.centroid.y / height;
        report.area = blob.area / (width * height);
        report.left = blob.boundingRect.x / width;
        report.top = blob.boundingRect.y / height;
        report.width = blob.boundingRect.width / width;
        report.height = blob.boundingRect.height / height;
    }
    report.colour = colour_;
    blobSender_.send(report, grabber_->getFrameTime());
}

void Tracker::apply(const ControlCommand& command) {
    const auto whole = [&](int i) { return static_cast<int>(command.values[i]); };
    switch (command.kind) {
    case ControlCommand::Kind::target: setTarget(whole(0), whole(1), whole(2)); break;
    case ControlCommand::Kind::widths: setWidths(whole(0), whole(1), whole(2)); break;
    case ControlCommand::Kind::view: selectView(whole(0)); break;
    case ControlCommand::Kind::pick:
        if (!hasPicture_) {
            controlInput_.refuse("/colortracker/pick before the first frame: there is no picture to pick from yet");
            break;
        }
        // 0..1 of the shown picture; 1 is its last pixel.
        pickAt(std::min(static_cast<int>(command.values[0] * camWidth_), camWidth_ - 1),
               std::min(static_cast<int>(command.values[1] * camHeight_), camHeight_ - 1));
        break;
    case ControlCommand::Kind::hueWrap: setHueWrap(whole(0) != 0); break;
    case ControlCommand::Kind::orientation: setOrientation(static_cast<ofxCvOrientation>(whole(0))); break;
    case ControlCommand::Kind::keep: keep(); break;
    case ControlCommand::Kind::cameraLock: refuseUnlessDone(command, lockCameraLight(true)); break;
    case ControlCommand::Kind::cameraUnlock: refuseUnlessDone(command, lockCameraLight(false)); break;
    case ControlCommand::Kind::cameraSet: refuseUnlessDone(command, setCameraControl(command.name, whole(0))); break;
    case ControlCommand::Kind::cameraList: refuseUnlessDone(command, sendCameraControls()); break;
    }
}

void Tracker::refuseUnlessDone(const ControlCommand& command, const ofResult<void>& done) {
    if (!done) controlInput_.refuse(std::string(controlAddressOf(command.kind)) + ": " + done.error().reason);
}

const Tracker::Planes& Tracker::refreshedPlanes() const {
    if (planesStale_) {
        cameraImage_.convertRgbToHsvPlanes(planes_.hue, planes_.sat, planes_.bri);
        planesStale_ = false;
    }
    return planes_;
}

const ofxCvColorImage& Tracker::hsvImage() const {
    if (hsvImageStale_) {
        refreshedPlanes();
        hsvImage_.setFromGrayscalePlanarImages(planes_.hue, planes_.sat, planes_.bri);
        hsvImageStale_ = false;
    }
    return hsvImage_;
}

void Tracker::buildMask() {
    // One run over the whole picture when no row has padding, else row by row.
    const ofxCvHsvWindow window = hsvWindowOf(colour_);
    const cv::Mat& picture = cameraImage_.getCvImage();
    cv::Mat& mask = maskImage_.getCvImage();
    const bool continuous = picture.isContinuous() && mask.isContinuous();
    const int runs = continuous ? 1 : camHeight_;
    const int pixelsPerRun = continuous ? camWidth_ * camHeight_ : camWidth_;
    for (int y = 0; y < runs; y++) {
        std::uint8_t* const masks[] = {mask.ptr(y)};
        ofxCvRgbToHsvMasks(picture.ptr(y), pixelsPerRun, &window, 1, masks);
    }
}

bool Tracker::setColour(const TrackerColour& colour) {
    for (TrackerSetting setting : trackerSettings)
        if (!trackerSettingAccepts(setting, colour[setting])) return false;
    colour_ = colour;
    return true;
}

bool Tracker::setThree(const TrackerSettingTriple& settings, int hue, int sat, int bri) {
    TrackerColour colour = colour_;
    colour[settings[0]] = hue;
    colour[settings[1]] = sat;
    colour[settings[2]] = bri;
    return setColour(colour);
}

bool Tracker::selectView(int view) {
    if (view < cameraView || view > satView) return false;
    view_ = static_cast<View>(view);
    return true;
}

bool Tracker::pickAt(int x, int y) {
    if (!hasPicture_) return false;
    return pickAt(cameraImage_.getCvImage(), x, y);
}

bool Tracker::pickAt(const cv::Mat& picture, int x, int y) {
    if (picture.type() != CV_8UC3 || x < 0 || y < 0 || x >= picture.cols || y >= picture.rows) return false;
    std::uint8_t hue, sat, bri;
    ofxCvRgbToHsvPlanes(picture.ptr(y, x), 1, &hue, &sat, &bri);
    return setTarget(hue, sat, bri);
}

void Tracker::raise(TrackerSetting setting) {
    int& value = colour_[setting];
    value = std::min(value + 1, trackerKeyLimit(setting));
}

void Tracker::lower(TrackerSetting setting) {
    int& value = colour_[setting];
    value = std::max(value - 1, 0);
}

void Tracker::takeKeptColour() {
    const std::string source = sourceName();
    if (source.empty()) return;
    keptColourPending_ = false;
    ofPreferences preferences(applicationName);
    if (std::optional<TrackerColour> kept = loadKeptColour(preferences, source)) {
        // Kept with the colour, or asked for at the start: a wrap is never dropped.
        kept->hueWrap = kept->hueWrap || colour_.hueWrap;
        setColour(*kept);
    }
}

void Tracker::keep() {
    keptColourSaver_.keep(sourceName(), colour_);
}

std::string Tracker::sourceName() const { return grabber_ ? grabber_->getSourceName() : std::string(); }
