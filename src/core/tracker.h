// Tracker: the colour tracker without a window. Each new camera frame is
// turned as the orientation says (mirrored by default); pixels whose hue,
// saturation and brightness all lie within a half-width of the target (the
// hue perhaps wrapping) form the mask, made from the turned picture in one
// pass, and the largest region of the mask is tracked as a blob, which goes
// out over OSC when destinations are set. The HSV image and planes are made
// only when read (a view that shows them), a pick converts the one pixel it
// reads.
// Layer: the tracker's core (src/core/). Needs a frame source (the video
// layer's ofBaseVideoGrabber), no window and no OpenGL: the images make
// their textures only when drawn, and the tracker never draws; the window's
// application (testApp) and the headless run both drive it and read it.
//
// Every rule for the controls is here, once: the keys, a click and control
// messages all call these methods, and nothing else changes the colour or
// the view. The initial colour is TrackerColour's. The camera's settings
// that control messages reach (trackerCamera.cpp) change and are kept as
// the settings dialog changes and keeps them, at a bounded pace
// (CameraSettingsSaver). With an OSC output, the
// figures of each second (TrackerStats) go out once a second.
#pragma once

#include <array>
#include <memory>

#include "blobSender.h"
#include "cameraSettingsSaver.h"
#include "keptColourSaver.h"
#include "ofBaseVideoGrabber.h"
#include "ofxOpenCv.h"
#include "oscControlInput.h"
#include "trackerColour.h"
#include "trackerOptions.h"
#include "trackerStats.h"

class Tracker : private ofLoopWaitSource {
public:
    // The program name of the window and the folder of the preferences.
    static constexpr const char* applicationName = "colortracker";
    // The size every frame is processed at, whatever the source delivers.
    static constexpr int defaultWidth = 320;
    static constexpr int defaultHeight = 240;

    // The picture shown beside the mask: keys 1 to 4.
    enum View { cameraView = 1, hsvView, hueView, satView };

    // Frames of width x height; nothing is opened or allocated before setup().
    explicit Tracker(int width = defaultWidth, int height = defaultHeight);
    ~Tracker() override;
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // The frame source to track, in place of the one setup() would make
    // from options.source; before setup().
    void setGrabber(std::unique_ptr<ofBaseVideoGrabber> source);
    // The clock the second's figures are counted on (by default
    // ofSteadySeconds, as the run loop's); tests give their own. Before setup().
    void setStatsClock(TrackerStats::Clock clock) { stats_ = TrackerStats(std::move(clock)); }
    // The clock the camera settings' writes are paced on (CameraSettingsSaver);
    // tests give their own.
    void setCameraSettingsClock(CameraSettingsSaver::Clock clock) { cameraSettingsSaver_.setClock(std::move(clock)); }
    // The built-in colour and view, the hue wrap and orientation of the
    // options; starts the frame source (options.source, unless one was set),
    // then puts in the colour kept for that source, if any (not with
    // options.useDefaults; for a camera that starts later, before its first
    // frame); allocates the images and opens the OSC output (options.osc)
    // and control input (options.listen).
    void setup(const TrackerOptions& options);
    // Applies the control messages that came, then processes the newest
    // frame, when one came since the last call.
    void update();
    // Ends the run (TrackerRun::end): the receivers are told, what is due to
    // be kept is written, the control input closes (its last count logged),
    // the camera is released.
    void exit();

    // The target as a click sets it: hue 0..180, saturation and brightness
    // 0..255. A value out of range changes nothing and gives false.
    bool setTarget(int hue, int sat, int bri) { return setThree(trackerTargetSettings, hue, sat, bri); }
    // The half-widths: hue 0..180, the others 0..100. A value out of range
    // changes nothing and gives false.
    bool setWidths(int hue, int sat, int bri) { return setThree(trackerWidthSettings, hue, sat, bri); }
    // Sets the whole colour when every setting is within its range (one
    // setting changed in a copy of colour(), say); false changes nothing.
    bool setColour(const TrackerColour& colour);
    // Whether the hue window wraps around the hue circle
    // (TrackerColour::hueWrap).
    void setHueWrap(bool on) { colour_.hueWrap = on; }
    // How each frame is turned before anything else sees it: the views, a
    // click, a pick and the blob sent all use the turned picture. Takes
    // effect from the next frame.
    void setOrientation(ofxCvOrientation orientation) { orientation_ = orientation; }
    ofxCvOrientation orientation() const { return orientation_; }
    // Shows one view (View); another number changes nothing and gives false.
    bool selectView(int view);
    // Takes the target from pixel (x, y) of the picture as shown (turned),
    // as last processed; false, changing nothing, outside the picture or
    // before the first frame.
    bool pickAt(int x, int y);
    // The same pick on an earlier frame's picture (a copy of cameraImage(),
    // RGB), as a picture held on the screen shows it; false, changing
    // nothing, outside it or when it is empty.
    bool pickAt(const cv::Mat& picture, int x, int y);
    // One step up or down, within the keys' bounds (trackerKeyLimit), none
    // below 0. A value above its bound (a click can set 255) comes down to
    // it at the first raise.
    void raise(TrackerSetting setting);
    void lower(TrackerSetting setting);
    // Keeps the current colour, its hue wrap with it, for this frame source
    // in the preferences (keptColour), for the next start; one line says so.
    // Keeps that come together are one write (KeptColourSaver).
    void keep();

    // The camera's light: `locked` switches its automatic exposure, white
    // balance and gain (those it has, ofCameraAutoModes) to manual at the
    // values they hold now, unlocked gives them back to the camera; either
    // way the camera's settings are then kept as the settings dialog keeps
    // them, for every later start, at the pace of CameraSettingsSaver, whose
    // line says what was done and which modes the camera lacks. The reason,
    // changing nothing, without a camera or without any of the modes.
    ofResult<void> lockCameraLight(bool locked);
    // Sets the camera control the settings dialog lists as `name` to `value`
    // and keeps the settings as the lock does; the reason, changing nothing,
    // when there is no such control, it is read-only, the value is out of its
    // range, its automatic mode governs it now or the camera refuses it.
    ofResult<void> setCameraControl(const std::string& name, int value);
    // Sends the controls as the settings dialog lists them to the OSC
    // destinations (BlobSender::sendCameraControls); the reason without a
    // camera or a destination.
    ofResult<void> sendCameraControls();
    // Why a camera command cannot be applied to this source now; empty when
    // it can (the OSC input's check of a datagram).
    std::string cameraCommandProblem(const ControlCommand& command);

    // What there is to read and draw.
    const TrackerColour& colour() const { return colour_; }
    View view() const { return view_; }
    bool showCamera() const { return view_ == cameraView; }
    bool showHsv() const { return view_ == hsvView; }
    bool showHue() const { return view_ == hueView; }
    bool showSat() const { return view_ == satView; }
    int camWidth() const { return camWidth_; }
    int camHeight() const { return camHeight_; }
    const ofxCvColorImage& cameraImage() const { return cameraImage_; }
    // The HSV image and the planes of the last frame: each is made from the
    // picture at its first reading after a frame (a view that shows it), as
    // the frame's processing needs none of them.
    const ofxCvColorImage& hsvImage() const;
    const ofxCvGrayscaleImage& hueImage() const { return refreshedPlanes().hue; }
    const ofxCvGrayscaleImage& satImage() const { return refreshedPlanes().sat; }
    const ofxCvGrayscaleImage& briImage() const { return refreshedPlanes().bri; }
    const ofxCvGrayscaleImage& maskImage() const { return maskImage_; }
    const ofxCvContourFinder& blobFinder() const { return blobFinder_; }
    // The frame source; none before setup() or setGrabber().
    ofBaseVideoGrabber* grabber() { return grabber_.get(); }
    // What the run loop waits on for the tracker (ofEventLoop): the frame
    // source, the control input's sockets, the name servers while a
    // destination's name is resolved, a due keep or camera settings' write.
    // The caller adds them to its loop (TrackerRun).
    std::array<ofLoopWaitSource*, 5> waitSources();
    // The figures of the last whole second (frames per second, latency,
    // skipped frames).
    const TrackerStats& stats() const { return stats_; }
    // The OSC output and control input, for what they say of themselves.
    const BlobSender& blobSender() const { return blobSender_; }
    const OscControlInput& controlInput() const { return controlInput_; }

private:
    bool broughtNews() const override { return grabber_ && grabber_->isFrameNew(); }
    // Before a source is set there is nothing to wait for.
    bool nextWakeUp(ofWakeUp& wakeUp) const override;

    void buildMask();
    // The HSV planes, made from the picture when a frame came since they were made.
    struct Planes {
        ofxCvGrayscaleImage hue, sat, bri;
    };
    const Planes& refreshedPlanes() const;
    void sendBlob();
    // Applies a control message as the key or click it stands for; one the
    // tracker cannot apply is refused through the control input's log.
    void apply(const ControlCommand& command);
    void refuseUnlessDone(const ControlCommand& command, const ofResult<void>& done);
    // Sets the three settings (hue, saturation, brightness) of the target or
    // of the half-widths, when each is within its range.
    bool setThree(const TrackerSettingTriple& settings, int hue, int sat, int bri);
    // The frame source's name; empty while it has none.
    std::string sourceName() const;
    // Puts in the colour kept for the source once its name is known.
    void takeKeptColour();
    // Once the first camera's start has ended (it may go on over several
    // updates while a camera opens): the advice when it found none to take.
    void adviseWhenNoCamera();
    // The camera's settings when it is open; else none, and `problem` says
    // why (a file, no camera open, the program stopping).
    ofBaseCameraControls* openCamera(std::string& problem);

    std::unique_ptr<ofBaseVideoGrabber> grabber_;

    ofxCvColorImage cameraImage_;
    // Made on reading (hsvImage(), refreshedPlanes()), hence mutable.
    mutable ofxCvColorImage hsvImage_;
    mutable Planes planes_;
    ofxCvGrayscaleImage maskImage_;

    ofxCvContourFinder blobFinder_;

    // The blob, sent over OSC to the destinations of options.osc (off when empty).
    BlobSender blobSender_;
    // OSC control messages, taken on options.listen (off when empty).
    OscControlInput controlInput_;
    TrackerStats stats_;

    const int camWidth_;
    const int camHeight_;
    TrackerColour colour_;
    View view_ = cameraView;

    // The planes and hsvImage lag the picture until they are read.
    mutable bool planesStale_ = false;
    mutable bool hsvImageStale_ = false;
    // A frame has been processed: cameraImage holds a picture to pick from.
    bool hasPicture_ = false;
    // The kept colour is still to be looked for (the source has no name yet).
    bool keptColourPending_ = false;
    // The first camera's start is to be followed by the advice when it finds none.
    bool noCameraAdvicePending_ = false;
    ofxCvOrientation orientation_ = ofxCvOrientation::mirror;
    KeptColourSaver keptColourSaver_{applicationName};
    CameraSettingsSaver cameraSettingsSaver_{[this](const std::string& reason) { controlInput_.refuse(reason); }};
};
