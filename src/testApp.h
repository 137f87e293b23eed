// testApp: the colour tracker. Each new camera frame is mirrored, converted to
// HSV and split into planes; pixels whose hue, saturation and brightness all
// lie within a half-width of the target form the mask, and the largest region
// of the mask is tracked as a blob.
// Layer: the tracker (src/). Depends on: core (ofUtils), graphics (ofGraphics), app (ofBaseApp), ui
// (ofVideoGrabber), the addon (ofxOpenCv), trackerSource.
//
// Initial target: pure green, (hue, sat, bri) = (60, 255, 255), the value a
// click on a fully saturated bright green pixel gives. Green is the colour
// furthest from skin tones and from the hue scale's wrap-around at red, so a
// green marker is tracked before the first click; the demo clip has one.
#pragma once

#include "BlobSender.h"
#include "OscControlInput.h"
#include "ofBaseApp.h"
#include "ofVideoGrabber.h"
#include "ofxOpenCv.h"

class testApp : public ofBaseApp {
public:
    // The window's program name and the folder of the preferences.
    static constexpr const char* applicationName = "colortracker";

    void setup() override;
    void update() override;
    void draw() override;
    // Tells the OSC receivers that the tracker has gone.
    void exit() override;

    void keyPressed(int key) override;
    void keyReleased(int key) override;
    void mouseMoved(int x, int y) override;
    void mouseDragged(int x, int y, int button) override;
    void mousePressed(int x, int y, int button) override;
    using ofBaseApp::mouseReleased;
    void mouseReleased(int x, int y, int button) override;
    void windowResized(int w, int h) override;
    void dragEvent(ofDragInfo dragInfo) override;
    void gotMessage(ofMessage msg) override;

    ofVideoGrabber grabber;

    ofxCvColorImage cameraImage;
    ofxCvColorImage hsvImage;
    ofxCvGrayscaleImage hueImage;
    ofxCvGrayscaleImage satImage;
    ofxCvGrayscaleImage briImage;
    ofxCvGrayscaleImage maskImage;

    ofxCvContourFinder blobFinder;

    // The blob, sent over OSC to the destinations of TRACKER_OSC (off when unset).
    BlobSender blobSender;
    // OSC control messages, taken on TRACKER_LISTEN's address (off when unset).
    OscControlInput controlInput;

    int camWidth;
    int camHeight;

    int targetHue;
    int targetSat;
    int targetBri;
    int hueWidth;
    int satWidth;
    int briWidth;

    bool showHsv;
    bool showSat;
    bool showHue;
    bool showCamera;

private:
    void buildMask();
    // Merges the planes into hsvImage when a frame came since the last merge.
    void refreshHsvImage();
    void sendBlob();
    // Applies an OSC control message as its key or click.
    void applyControl(const ControlCommand& command);

    // hsvImage lags the planes: it is merged only while or when view 2 is shown.
    bool hsvImageStale = false;
};
