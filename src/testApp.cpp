// testApp: set-up, per-frame processing, display and controls of the tracker.
// Layer: the tracker (src/).
//
// Per new 320x240 frame: one mirrored copy of the camera frame, one pass from
// it to the H, S and V planes, the merge of the planes into the HSV image
// only while that view is shown (else when it is chosen), one pass for the
// mask (three windows on integer bounds clamped to 0..255) and one contour
// search. Nothing is allocated per frame outside the search
// (and liblo's messages, when the OSC output is on).
// Measured (make bench, processing/tracker/320x240): ~110 us per new frame
// with one blob, about half of the same job written with OpenCV's calls;
// an update without a new frame costs ~4 ns.
#include "testApp.h"

#include <algorithm>
#include <cstdlib>

#include "ofGraphics.h"
#include "ofKeys.h"
#include "ofUtils.h"
#include "ofxCvPixelKernels.h"
#include "trackerSource.h"

namespace {
// Key bounds of the targets and half-widths.
constexpr int hueLimit = 180;
constexpr int satBriLimit = 100;

int raised(int value, int limit) { return std::min(value + 1, limit); }
int lowered(int value) { return std::max(value - 1, 0); }
} // namespace

void testApp::setup() {
    ofBackground(0, 0, 0, 255);

    camWidth = 320;
    camHeight = 240;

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

    // The frame source TRACKER_SOURCE names, unless one was put in already.
    if (!grabber.hasGrabber()) grabber.setGrabber(makeTrackerSource(std::getenv("TRACKER_SOURCE"), applicationName));
    grabber.initGrabber(320, 240, true);

    cameraImage.allocate(camWidth, camHeight);
    hsvImage.allocate(camWidth, camHeight);
    hueImage.allocate(camWidth, camHeight);
    satImage.allocate(camWidth, camHeight);
    briImage.allocate(camWidth, camHeight);
    maskImage.allocate(camWidth, camHeight);

    blobSender.open(std::getenv("TRACKER_OSC"));
    const char* listen = std::getenv("TRACKER_LISTEN");
    controlInput.open(listen != nullptr ? listen : "");
}

void testApp::update() {
    for (const ControlCommand& command : controlInput.poll()) applyControl(command);
    blobSender.poll();
    grabber.update();
    if (!grabber.isFrameNew()) return;

    cameraImage.setFromPixelsMirrored(grabber.getPixels(), camWidth, camHeight);
    cameraImage.convertRgbToHsvPlanes(hueImage, satImage, briImage);
    hsvImageStale = true;
    if (showHsv) refreshHsvImage();

    buildMask();
    maskImage.flagImageChanged();

    blobFinder.findContours(maskImage, 50, (camWidth * camHeight) / 2, 1, false, true);
    if (blobSender.isOn()) sendBlob();
}

void testApp::sendBlob() {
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

void testApp::exit() { blobSender.sendEnd(); }

void testApp::refreshHsvImage() {
    if (!hsvImageStale) return;
    hsvImage.setFromGrayscalePlanarImages(hueImage, satImage, briImage);
    hsvImageStale = false;
}

void testApp::buildMask() {
    // A pixel passes when its hue, saturation and brightness each lie in
    // their window, bounds included; bounds past 0..255 are clamped and
    // there is no wrap-around.
    ofxCvWindowMask(hueImage.getPixels(), satImage.getPixels(), briImage.getPixels(), camWidth * camHeight,
                    ofxCvByteWindow(targetHue - hueWidth, targetHue + hueWidth),
                    ofxCvByteWindow(targetSat - satWidth, targetSat + satWidth),
                    ofxCvByteWindow(targetBri - briWidth, targetBri + briWidth), maskImage.getPixels());
}

void testApp::draw() {
    ofSetColor(255, 255, 255);
    if (showCamera) cameraImage.draw(0, 0);
    if (showHsv) hsvImage.draw(0, 0);
    if (showHue) hueImage.draw(0, 0);
    if (showSat) satImage.draw(0, 0);
    maskImage.draw(camWidth, 0);
    blobFinder.draw(camWidth, 0, blobFinder.getWidth(), blobFinder.getHeight());

    ofSetColor(255, 0, 0);
    ofFill();
    for (int i = 0; i < blobFinder.blobCount; i++) {
        ofCircle(blobFinder.blobs[i].centroid.x, blobFinder.blobs[i].centroid.y, 20);
    }

    ofSetHexColor(0x777777);
    const struct {
        const char* prefix;
        int value;
        const char* suffix;
    } lines[] = {
        {"Hue: ", targetHue, " (a, z)"},      {"Sat: ", targetSat, " (s, x)"},
        {"Bri: ", targetBri, " (d, c)"},      {"Hue Ancho: ", hueWidth, " (f, v)"},
        {"Sat Ancho: ", satWidth, " (g, b)"}, {"Bri Ancho: ", briWidth, " (h, n)"},
    };
    int lineNumber = 1;
    for (const auto& line : lines) {
        ofDrawBitmapString(line.prefix + ofToString(line.value) + line.suffix, 10, camHeight + 20 * lineNumber++);
    }
}

// clang-format off
void testApp::keyPressed(int key) {
    switch (key) {
    case '1': showCamera = true; showHsv = showHue = showSat = false; break;
    case '2': showHsv = true; showCamera = showHue = showSat = false; refreshHsvImage(); break;
    case '3': showHue = true; showCamera = showHsv = showSat = false; break;
    case '4': showSat = true; showCamera = showHsv = showHue = false; break;
    case 'a': targetHue = raised(targetHue, hueLimit); break;
    case 'z': targetHue = lowered(targetHue); break;
    case 's': targetSat = raised(targetSat, satBriLimit); break;
    case 'x': targetSat = lowered(targetSat); break;
    case 'd': targetBri = raised(targetBri, satBriLimit); break;
    case 'c': targetBri = lowered(targetBri); break;
    case 'f': hueWidth = raised(hueWidth, hueLimit); break;
    case 'v': hueWidth = lowered(hueWidth); break;
    case 'g': satWidth = raised(satWidth, satBriLimit); break;
    case 'b': satWidth = lowered(satWidth); break;
    case 'h': briWidth = raised(briWidth, satBriLimit); break;
    case 'n': briWidth = lowered(briWidth); break;
    case 'p': grabber.videoSettings(); break;
    default: break;
    }
}
// clang-format on

void testApp::mousePressed(int x, int y, int) {
    if (x < 0 || y < 0 || x >= camWidth || y >= camHeight) return;
    const int i = x + y * camWidth;
    targetHue = hueImage.getPixels()[i];
    targetSat = satImage.getPixels()[i];
    targetBri = briImage.getPixels()[i];
}

void testApp::applyControl(const ControlCommand& command) {
    const auto whole = [&](int i) { return static_cast<int>(command.values[i]); };
    switch (command.kind) {
    case ControlCommand::Kind::target:
        targetHue = whole(0);
        targetSat = whole(1);
        targetBri = whole(2);
        break;
    case ControlCommand::Kind::widths:
        hueWidth = whole(0);
        satWidth = whole(1);
        briWidth = whole(2);
        break;
    case ControlCommand::Kind::view: keyPressed('0' + whole(0)); break;
    case ControlCommand::Kind::pick:
        // 0..1 of the shown picture; 1 is its last pixel.
        mousePressed(std::min(static_cast<int>(command.values[0] * camWidth), camWidth - 1),
                     std::min(static_cast<int>(command.values[1] * camHeight), camHeight - 1), 0);
        break;
    case ControlCommand::Kind::keep: keyPressed(OF_KEY_RETURN); break;
    }
}

void testApp::keyReleased(int) {}
void testApp::mouseMoved(int, int) {}
void testApp::mouseDragged(int, int, int) {}
void testApp::mouseReleased(int, int, int) {}
void testApp::windowResized(int, int) {}
void testApp::dragEvent(ofDragInfo) {}
void testApp::gotMessage(ofMessage) {}
