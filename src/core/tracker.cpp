// Tracker: set-up, per-frame processing and the controls' rules (see
// tracker.h). Layer: the tracker's core (src/core/).
//
// Per new frame: one turned (by default mirrored) copy of the camera frame,
// one pass from it to the H, S and V planes, the merge of the planes into the
// HSV image only while that view is shown (else when it is chosen), one pass
// for the mask (three windows on integer bounds clamped to 0..255, the hue's
// perhaps wrapping) and one contour search. Nothing is allocated per frame outside the search, the OSC output
// included. `make bench` measures it
// (processing/tracker) beside the same job written with OpenCV's calls.
#include "tracker.h"

#include <algorithm>
#include <optional>

#include "keptColour.h"
#include "ofLog.h"
#include "ofPreferences.h"
#include "ofxCvPixelKernels.h"
#include "trackerLimits.h"
#include "trackerSource.h"

namespace {
bool within(int value, int limit) { return value >= 0 && value <= limit; }

// Said once after the camera's own start-up errors when no camera could be
// started and none was named.
constexpr const char* noCameraAdvice =
    "colortracker: no camera to track. Plug one in (it is picked up within a second); check that `ls /dev/video*` "
    "lists it and that you are in the video group (`id -nG`); or track a video or picture file with "
    "TRACKER_SOURCE=FILE (or --source FILE)";
} // namespace

Tracker::Tracker(int width, int height) : camWidth(width), camHeight(height) {}

void Tracker::setup(const TrackerOptions& options) {
    targetHue = 60;
    targetSat = 255;
    targetBri = 255;
    hueWidth = 5;
    satWidth = 5;
    briWidth = 5;

    showHsv = false;
    showSat = false;
    showHue = false;
    showCamera = true;
    hueWrap_ = options.hueWrap;
    orientation_ = options.orientation;

    bool firstCamera = false;
    if (!grabber.hasGrabber()) {
        firstCamera = options.source.empty();
        grabber.setGrabber(makeTrackerSource(options.source.c_str(), applicationName));
    }
    if (!grabber.initGrabber(camWidth, camHeight, true) && firstCamera) ofLog(OF_LOG_ERROR, noCameraAdvice);
    // A camera is known by its name once it has opened: now, or when one
    // comes later, before its first frame is processed.
    keptColourPending_ = !options.useDefaults;
    if (keptColourPending_) takeKeptColour();

    cameraImage.allocate(camWidth, camHeight);
    hsvImage.allocate(camWidth, camHeight);
    hueImage.allocate(camWidth, camHeight);
    satImage.allocate(camWidth, camHeight);
    briImage.allocate(camWidth, camHeight);
    maskImage.allocate(camWidth, camHeight);

    blobSender.open(options.osc.c_str());
    controlInput.open(options.listen);
}

void Tracker::update() {
    for (const ControlCommand& command : controlInput.poll()) apply(command);
    blobSender.poll();
    grabber.update();
    if (!grabber.isFrameNew()) return;
    if (keptColourPending_) takeKeptColour();

    cameraImage.setFromPixelsOriented(grabber.getPixels(), camWidth, camHeight, orientation_);
    cameraImage.convertRgbToHsvPlanes(hueImage, satImage, briImage);
    hsvImageStale_ = true;
    if (showHsv) refreshHsvImage();

    buildMask();
    maskImage.flagImageChanged();

    blobFinder.findContours(maskImage, 50, (camWidth * camHeight) / 2, 1, false, true);
    if (blobSender.isOn()) sendBlob();
}

// Every end of a run comes here, once: Escape and the window's close through
// testApp::exit, SIGINT and SIGTERM through runHeadless. The receivers are
// told first.
void Tracker::exit() {
    blobSender.sendEnd();
    grabber.close();
}

void Tracker::sendBlob() {
    BlobReport report;
    report.found = blobFinder.blobCount > 0;
    if (report.found) {
        const ofxCvBlob& blob = blobFinder.blobs[0];
        const float width = camWidth, height = camHeight;
        report.x = blob.centroid.x / width;
        report.y = blob.centroid.y / height;
        report.area = blob.area / (width * height);
        report.left = blob.boundingRect.x / width;
        report.top = blob.boundingRect.y / height;
        report.width = blob.boundingRect.width / width;
        report.height = blob.boundingRect.height / height;
    }
    report.target = {targetHue, targetSat, targetBri, hueWidth, satWidth, briWidth};
    blobSender.send(report, grabber.getFrameTime());
}

void Tracker::apply(const ControlCommand& command) {
    const auto whole = [&](int i) { return static_cast<int>(command.values[i]); };
    switch (command.kind) {
    case ControlCommand::Kind::target: setTarget(whole(0), whole(1), whole(2)); break;
    case ControlCommand::Kind::widths: setWidths(whole(0), whole(1), whole(2)); break;
    case ControlCommand::Kind::view: selectView(whole(0)); break;
    case ControlCommand::Kind::pick:
        // 0..1 of the shown picture; 1 is its last pixel.
        pickAt(std::min(static_cast<int>(command.values[0] * camWidth), camWidth - 1),
               std::min(static_cast<int>(command.values[1] * camHeight), camHeight - 1));
        break;
    case ControlCommand::Kind::hueWrap: setHueWrap(whole(0) != 0); break;
    case ControlCommand::Kind::orientation: setOrientation(static_cast<ofxCvOrientation>(whole(0))); break;
    case ControlCommand::Kind::keep: keep(); break;
    }
}

void Tracker::refreshHsvImage() {
    if (!hsvImageStale_) return;
    hsvImage.setFromGrayscalePlanarImages(hueImage, satImage, briImage);
    hsvImageStale_ = false;
}

void Tracker::buildMask() {
    // A pixel passes when its hue, saturation and brightness each lie in
    // their window, bounds included; bounds past 0..255 are clamped, and the
    // hue window wraps around the hue circle only when asked to. Row by row
    // over the images' own buffers, whose rows may be padded.
    const ofxCvByteWindow hueWindow =
        hueWrap_ ? ofxCvByteWindow::circular(targetHue - hueWidth, targetHue + hueWidth, trackerHueCircle)
                 : ofxCvByteWindow(targetHue - hueWidth, targetHue + hueWidth);
    const ofxCvByteWindow satWindow(targetSat - satWidth, targetSat + satWidth);
    const ofxCvByteWindow briWindow(targetBri - briWidth, targetBri + briWidth);
    const cv::Mat& hue = hueImage.getCvImage();
    const cv::Mat& sat = satImage.getCvImage();
    const cv::Mat& bri = briImage.getCvImage();
    cv::Mat& mask = maskImage.getCvImage();
    for (int y = 0; y < camHeight; y++)
        ofxCvWindowMask(hue.ptr(y), sat.ptr(y), bri.ptr(y), camWidth, hueWindow, satWindow, briWindow, mask.ptr(y));
}

bool Tracker::setTarget(int hue, int sat, int bri) {
    if (!within(hue, trackerHueLimit) || !within(sat, trackerByteLimit) || !within(bri, trackerByteLimit)) return false;
    targetHue = hue;
    targetSat = sat;
    targetBri = bri;
    return true;
}

bool Tracker::setWidths(int hue, int sat, int bri) {
    if (!within(hue, trackerHueLimit) || !within(sat, trackerWidthLimit) || !within(bri, trackerWidthLimit))
        return false;
    hueWidth = hue;
    satWidth = sat;
    briWidth = bri;
    return true;
}

bool Tracker::selectView(int view) {
    if (view < cameraView || view > satView) return false;
    showCamera = view == cameraView;
    showHsv = view == hsvView;
    showHue = view == hueView;
    showSat = view == satView;
    if (showHsv) refreshHsvImage();
    return true;
}

bool Tracker::pickAt(int x, int y) {
    if (x < 0 || y < 0 || x >= camWidth || y >= camHeight) return false;
    return setTarget(hueImage.getCvImage().at<unsigned char>(y, x), satImage.getCvImage().at<unsigned char>(y, x),
                     briImage.getCvImage().at<unsigned char>(y, x));
}

int& Tracker::valueOf(Setting setting) {
    switch (setting) {
    case Setting::targetHue: return targetHue;
    case Setting::targetSat: return targetSat;
    case Setting::targetBri: return targetBri;
    case Setting::hueWidth: return hueWidth;
    case Setting::satWidth: return satWidth;
    case Setting::briWidth: break;
    }
    return briWidth;
}

void Tracker::raise(Setting setting) {
    const bool isHue = setting == Setting::targetHue || setting == Setting::hueWidth;
    int& value = valueOf(setting);
    value = std::min(value + 1, isHue ? trackerHueLimit : trackerWidthLimit);
}

void Tracker::lower(Setting setting) {
    int& value = valueOf(setting);
    value = std::max(value - 1, 0);
}

void Tracker::takeKeptColour() {
    const std::string source = grabber.getSourceName();
    if (source.empty()) return;
    keptColourPending_ = false;
    ofPreferences preferences(applicationName);
    if (const std::optional<TrackerColour> kept = loadKeptColour(preferences, source)) {
        setTarget(kept->hue, kept->saturation, kept->brightness);
        setWidths(kept->hueWidth, kept->saturationWidth, kept->brightnessWidth);
        // Kept with the colour, or asked for at the start: a wrap is never dropped.
        hueWrap_ = hueWrap_ || kept->hueWrap != 0;
    }
}

void Tracker::keep() {
    ofPreferences preferences(applicationName);
    keepColour(preferences, grabber.getSourceName(),
               {targetHue, targetSat, targetBri, hueWidth, satWidth, briWidth, hueWrap_ ? 1 : 0});
}
