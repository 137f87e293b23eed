// Tracker: the colour tracker without a window. Each new camera frame is
// turned as the orientation says (mirrored by default), converted to HSV and
// split into planes; pixels whose hue,
// saturation and brightness all lie within a half-width of the target form
// the mask, and the largest region of the mask is tracked as a blob, which
// goes out over OSC when destinations are set.
// Layer: the tracker's core (src/core/). Needs no window and no OpenGL: the images make
// their textures only when drawn, and the tracker never draws; the window's
// application (testApp) and the headless run both drive it.
//
// Every rule for the controls is here, once: the keys, a click and control
// messages all call these methods.
//
// Initial target: pure green, (hue, sat, bri) = (60, 255, 255), the value a
// click on a fully saturated bright green pixel gives. Green is the colour
// furthest from skin tones and from the hue scale's wrap-around at red, so a
// green marker is tracked before the first click; the demo clip has one.
#pragma once

#include "blobSender.h"
#include "oscControlInput.h"
#include "trackerOptions.h"
#include "ofVideoGrabber.h"
#include "ofxOpenCv.h"

class Tracker {
public:
    // The program name of the window and the folder of the preferences.
    static constexpr const char* applicationName = "colortracker";
    // The size every frame is processed at, whatever the source delivers.
    static constexpr int defaultWidth = 320;
    static constexpr int defaultHeight = 240;

    // The six stepped values, for raise() and lower().
    enum class Setting { targetHue, targetSat, targetBri, hueWidth, satWidth, briWidth };
    // The picture shown beside the mask: keys 1 to 4.
    enum View { cameraView = 1, hsvView, hueView, satView };

    // Frames of width x height; nothing is opened or allocated before setup().
    explicit Tracker(int width = defaultWidth, int height = defaultHeight);

    // The built-in target, half-widths and view, the hue wrap and
    // orientation of the options; starts the frame source
    // (options.source, unless one was set in `grabber` already), then puts
    // in the colour kept for that source, if any (not with
    // options.useDefaults; for a camera that starts later, before its first
    // frame); allocates the images and opens the OSC output (options.osc) and
    // control input (options.listen).
    void setup(const TrackerOptions& options);
    // Applies the control messages that came, then processes the newest
    // frame, when one came since the last call.
    void update();
    // Ends the run, whichever way it ends (Escape, a signal): the camera is
    // released.
    void exit();

    // The target as a click sets it: hue 0..180, saturation and brightness
    // 0..255. A value out of range changes nothing and gives false.
    bool setTarget(int hue, int sat, int bri);
    // The half-widths as the keys allow: hue 0..180, the others 0..100. A
    // value out of range changes nothing and gives false.
    bool setWidths(int hue, int sat, int bri);
    // Whether the hue window wraps around the hue circle (179 is next to
    // 0), so that a red whose hues lie on both sides of 0 is tracked whole:
    // target 2 with half-width 5 passes hues 0 to 7 and 177 to 179. Off,
    // the window is the plain interval, clamped at 0.
    void setHueWrap(bool on) { hueWrap_ = on; }
    bool hueWraps() const { return hueWrap_; }
    // How each frame is turned before anything else sees it: the views, a
    // click, a pick and the blob sent all use the turned picture. Takes
    // effect from the next frame.
    void setOrientation(ofxCvOrientation orientation) { orientation_ = orientation; }
    ofxCvOrientation orientation() const { return orientation_; }
    // Shows one view (View); another number changes nothing and gives false.
    bool selectView(int view);
    // Takes the target from pixel (x, y) of the picture as shown (turned),
    // as last processed; false, changing nothing, outside the picture.
    bool pickAt(int x, int y);
    // One step up or down, within the keys' bounds: hue values up to 180,
    // the others up to 100, none below 0. A value above its bound (a click
    // can set 255) comes down to it at the first raise.
    void raise(Setting setting);
    void lower(Setting setting);
    // Keeps the current target, half-widths and hue wrap for this frame source in the
    // preferences (keptColour), for the next start; one line says so.
    void keep();

    ofVideoGrabber grabber;

    ofxCvColorImage cameraImage;
    ofxCvColorImage hsvImage;
    ofxCvGrayscaleImage hueImage;
    ofxCvGrayscaleImage satImage;
    ofxCvGrayscaleImage briImage;
    ofxCvGrayscaleImage maskImage;

    ofxCvContourFinder blobFinder;

    // The blob, sent over OSC to the destinations of options.osc (off when empty).
    BlobSender blobSender;
    // OSC control messages, taken on options.listen (off when empty).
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
    // Applies a control message as the key or click it stands for.
    void apply(const ControlCommand& command);
    int& valueOf(Setting setting);
    // Puts in the colour kept for the source once its name is known.
    void takeKeptColour();

    // hsvImage lags the planes: it is merged only while or when view 2 is shown.
    bool hsvImageStale_ = false;
    // The kept colour is still to be looked for (the source has no name yet).
    bool keptColourPending_ = false;
    bool hueWrap_ = false;
    ofxCvOrientation orientation_ = ofxCvOrientation::mirror;
};
