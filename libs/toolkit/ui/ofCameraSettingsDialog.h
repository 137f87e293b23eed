// ofCameraSettingsDialog: the settings dialog of a camera with adjustable
// controls (ofBaseCameraControls), run as a modal loop inside the
// application's window.
// Layer: ui.
//
// run() is what ofVideoGrabber::videoSettings() does: it applies the settings
// stored for the camera, remembers every control's value, runs the dialog
// and, on Enter, stores the camera's settings; on Escape (or when no modal
// loop can run, or the window is lost) it stores nothing and puts the old
// values back. While the
// dialog is open it keeps the camera capturing and shows the newest frame
// beside the list of controls; Left/Right send a change to the camera at once
// and the list shows the value the camera then reports.
//
// Limits: buttons, write-only and disabled controls are not listed (they
// have no value to show or keep). The picture is shown at the size of the
// source's frames, the list to its right in the rest of the window; a
// window too small clips them, a list longer than the window scrolls with
// the selection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ofBaseCameraControls.h"
#include "ofBaseModal.h"
#include "ofBaseVideoGrabber.h"
#include "ofCameraControl.h"
#include "ofTexture.h"

class ofCameraSettingsDialog : public ofBaseModal {
public:
    // The whole settings session for `camera`, whose frames come from
    // `source`, in the modal loop `runModal` runs (ofRunModal in a window);
    // true when the user confirmed and the settings were stored.
    static bool run(ofBaseVideoGrabber& source, ofBaseCameraControls& camera, const ofModalRunner& runModal);

    // Reads the camera's controls; the dialog starts on the first one that
    // can be changed.
    ofCameraSettingsDialog(ofBaseVideoGrabber& source, ofBaseCameraControls& camera);

    // Lets the source take its frames and notices an unplugged camera (and
    // one that came back).
    void update() override;
    void draw() override;
    // Up/Down choose a control, Left/Right ('-'/'+') change it by one step,
    // PageDown/PageUp by ten, Enter confirms, Escape cancels.
    void keyPressed(int key) override;
    bool isFinished() const override { return finished_; }
    // Puts the camera's old values back, as Escape does.
    void windowLost() override;

private:
    // True once Enter closed the dialog.
    bool isConfirmed() const { return confirmed_; }
    void refreshControls();
    void moveSelection(int direction);
    void changeSelected(int steps);
    bool hasSelection() const;

    void uploadNewestFrame();
    void drawPicture();
    void drawControlList(int windowWidth, int windowHeight);
    void drawSelectedDetails();
    std::vector<std::string> formatRows(int columns) const;

    ofBaseVideoGrabber& source_;
    ofBaseCameraControls& camera_;
    const std::vector<ofCameraControl> valuesBefore_; // every control's, at the start
    // The layout: the picture's size and where the list begins.
    int pictureWidth_;
    int pictureHeight_;
    int listX_;
    std::vector<ofCameraControl> controls_;
    std::uint32_t selectedId_ = 0;
    std::size_t selected_ = 0;
    std::size_t firstVisibleRow_ = 0;
    bool cameraConnected_ = true;
    bool frameWaiting_ = false;
    ofTexture picture_;
    bool finished_ = false;
    bool confirmed_ = false;
};
