// ofVideoGrabber: the application's camera. A front over one frame source
// (ofBaseVideoGrabber) that the application chooses and hands in with
// setGrabber before initGrabber; for a source with adjustable settings,
// videoSettings() opens the settings dialog over it.
// Layer: ui.
#pragma once

#include <memory>
#include <string>

#include "ofBaseModal.h"
#include "ofBaseVideoGrabber.h"

// Opens the settings dialog (ofCameraSettingsDialog) of `source` in the
// modal loop `runModal` and returns when it is closed; a source without
// settings logs that it has none. What ofVideoGrabber::videoSettings() does,
// for an application that holds its source itself.
void ofVideoSettings(ofBaseVideoGrabber& source, const ofModalRunner& runModal);

class ofVideoGrabber {
public:
    // The settings dialog runs in the application's window (ofRunModal).
    ofVideoGrabber();
    ~ofVideoGrabber();
    ofVideoGrabber(const ofVideoGrabber&) = delete;
    ofVideoGrabber& operator=(const ofVideoGrabber&) = delete;

    void setGrabber(std::unique_ptr<ofBaseVideoGrabber> source);
    bool hasGrabber() const { return grabber_ != nullptr; }
    // The modal loop the settings dialog runs in, in place of the window's.
    void setModalRunner(ofModalRunner runner);

    // Starts the source; false, with one error line, when none was set. The
    // frame is read through getPixels and drawn through the application's
    // own images, so the grabber keeps no texture: `useTexture` is accepted
    // and unused.
    bool initGrabber(int width, int height, bool useTexture = true);
    void update();
    bool isFrameNew() const;
    // The newest frame, width x height x 3 bytes RGB; null before the first.
    unsigned char* getPixels();
    // When the newest frame was taken, in seconds (ofBaseVideoGrabber::getFrameTime).
    double getFrameTime() const;
    // The source's name (ofBaseVideoGrabber::getSourceName); empty without a source.
    std::string getSourceName() const;
    // ofBaseVideoGrabber::isCameraBusy; false without a source.
    bool isCameraBusy() const;
    // Opens the camera settings dialog (ofCameraSettingsDialog) and returns
    // when it is closed; a source without settings logs that it has none.
    void videoSettings();
    // The sources deliver RGB only; the base logs that the request is not implemented.
    void setPixelFormat(ofPixelFormat format);
    void close();

private:
    std::unique_ptr<ofBaseVideoGrabber> grabber_;
    ofModalRunner runModal_;
};
