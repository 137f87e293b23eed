// testApp: the tracker's display, and its keys and click (see testApp.h).
// Layer: the tracker's front ends (src/app/).
#include "testApp.h"

#include <utility>

#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofKeys.h"
#include "ofLog.h"
#include "ofUtils.h"
#include "ofVideoGrabber.h"

// run_ keeps a reference to tracker, so tracker must stay declared before it: built first,
// destroyed last.
testApp::testApp(TrackerOptions options) : options_(std::move(options)), run_(tracker) {}

void testApp::setup() {
    ofBackground(0, 0, 0, 255);
    // As headless: a run that could not be stopped but by SIGKILL does not start.
    if (const ofResult<void> started = run_.start(options_); !started) {
        ofLogf(OF_LOG_ERROR, "window: %s", started.error().reason.c_str());
        ofExit(1);
    }
}

// A stop signal ends the window as Escape does (see trackerRun.h).
void testApp::update() {
    run_.update();
    // The run's own loop only records the request and its status; ofExit passes both on to the
    // window's loop.
    if (run_.loop().exitRequested()) ofExit(run_.loop().exitStatus());
}

// The window's end (see trackerRun.h).
void testApp::exit() { run_.end(); }

void testApp::draw() {
    const Tracker& t = tracker;
    const ofxCvContourFinder& blobFinder = t.blobFinder();
    // Pictures are tinted with the current colour; white shows them as they are.
    ofSetColor(255, 255, 255);
    // The four views share the place at 0, 0, so with several switched on a later one is drawn
    // over the earlier.
    if (t.showCamera()) t.cameraImage().draw(0, 0);
    if (t.showHsv()) t.hsvImage().draw(0, 0);
    if (t.showHue()) t.hueImage().draw(0, 0);
    if (t.showSat()) t.satImage().draw(0, 0);
    t.maskImage().draw(t.camWidth(), 0);
    // Drawn at the mask's own offset and after it, so that the contours lie on top of the mask.
    blobFinder.draw(t.camWidth(), 0, blobFinder.getWidth(), blobFinder.getHeight());

    ofSetColor(255, 0, 0);
    ofFill();
    // The centroids are used without the camWidth offset, so the circles mark the blobs on the
    // left picture, not on the mask. Without blobs nothing is drawn.
    for (int i = 0; i < blobFinder.blobCount; i++) {
        ofCircle(blobFinder.blobs[i].centroid.x, blobFinder.blobs[i].centroid.y, 20);
    }

    ofSetHexColor(0x777777);
    // One row per setting, filled anew for each frame. The letters in the suffix are the keys that
    // raise and lower it, and must be changed together with keyPressed.
    const struct {
        const char* prefix;
        int value;
        const char* suffix;
    } lines[] = {
        {"Hue: ", t.colour().targetHue, " (a, z)"},      {"Sat: ", t.colour().targetSat, " (s, x)"},
        {"Bri: ", t.colour().targetBri, " (d, c)"},      {"Hue Ancho: ", t.colour().hueWidth, " (f, v)"},
        {"Sat Ancho: ", t.colour().satWidth, " (g, b)"}, {"Bri Ancho: ", t.colour().briWidth, " (h, n)"},
    };
    int lineNumber = 1;
    for (const auto& line : lines) {
        // Lines stand 20 apart, the first 20 below the picture's height: with a picture 240 high
        // the six are at 260 to 360, within the window's 380.
        ofDrawBitmapString(line.prefix + ofToString(line.value) + line.suffix, 10, t.camHeight() + 20 * lineNumber++);
    }
}

void testApp::keyPressed(int key) {
    using Setting = TrackerSetting;
    // clang-format off
    switch (key) {
    // The digits' codes follow one another, so '3' - '0' gives view 3.
    case '1': case '2': case '3': case '4': tracker.selectView(key - '0'); break;
    // Letters match in lower case only; 'A' falls through to default and does nothing.
    case 'a': tracker.raise(Setting::targetHue); break;
    case 'z': tracker.lower(Setting::targetHue); break;
    case 's': tracker.raise(Setting::targetSat); break;
    case 'x': tracker.lower(Setting::targetSat); break;
    case 'd': tracker.raise(Setting::targetBri); break;
    case 'c': tracker.lower(Setting::targetBri); break;
    case 'f': tracker.raise(Setting::hueWidth); break;
    case 'v': tracker.lower(Setting::hueWidth); break;
    case 'g': tracker.raise(Setting::satWidth); break;
    case 'b': tracker.lower(Setting::satWidth); break;
    case 'h': tracker.raise(Setting::briWidth); break;
    case 'n': tracker.lower(Setting::briWidth); break;
    case 'p': openVideoSettings(); break;
    case OF_KEY_RETURN: tracker.keep(); break;
    default: break;
    }
    // clang-format on
}

// The window's coordinates go on unchecked and unshifted, also for a click on the mask or the
// text, so what lies outside the picture is for pickAt to judge.
void testApp::mousePressed(int x, int y, int) { tracker.pickAt(x, y); }

// The dialog is the window's: it runs in the window's modal loop.
void testApp::openVideoSettings() {
    // Without a grabber the key does nothing.
    if (ofBaseVideoGrabber* source = tracker.grabber()) ofVideoSettings(*source, ofRunModal);
}

// The window acts on key and mouse presses alone; these events change nothing.
void testApp::keyReleased(int) {}
void testApp::mouseMoved(int, int) {}
void testApp::mouseDragged(int, int, int) {}
void testApp::mouseReleased(int, int, int) {}
void testApp::windowResized(int, int) {}
void testApp::dragEvent(ofDragInfo) {}
void testApp::gotMessage(ofMessage) {}
