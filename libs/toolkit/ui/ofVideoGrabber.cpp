// ofVideoGrabber: forwarding to the source, and the settings dialog over it
// (see ofVideoGrabber.h). Layer: ui.
#include "ofVideoGrabber.h"

#include "ofAppRunner.h"
#include "ofCameraSettingsDialog.h"
#include "ofLog.h"

// Calls are handed to the one owned source; without a source they do nothing or answer false,
// null, zero or an empty string, so callers need no check of their own. The expected order is
// setGrabber, initGrabber, then update before the frame is read. The settings dialog needs two
// pieces of state together, the source and the modal loop.
ofVideoGrabber::ofVideoGrabber() : runModal_(ofRunModal) {}

ofVideoGrabber::~ofVideoGrabber() { close(); }

void ofVideoGrabber::setGrabber(std::unique_ptr<ofBaseVideoGrabber> source) {
    // The old source is closed while still owned, then destroyed by the assignment. The new one is
    // not started here.
    close();
    grabber_ = std::move(source);
}

void ofVideoGrabber::setModalRunner(ofModalRunner runner) { runModal_ = std::move(runner); }

bool ofVideoGrabber::initGrabber(int width, int height, bool) {
    if (!grabber_) {
        ofLog(OF_LOG_ERROR, "ofVideoGrabber: no frame source was set");
        return false;
    }
    // Returns nothing, so a source that only logs the request still starts.
    setPixelFormat(OF_PIXELS_RGB);
    return grabber_->initGrabber(width, height);
}

void ofVideoGrabber::update() {
    if (grabber_) grabber_->update();
}

bool ofVideoGrabber::isFrameNew() const { return grabber_ && grabber_->isFrameNew(); }

unsigned char* ofVideoGrabber::getPixels() { return grabber_ ? grabber_->getPixels() : nullptr; }

double ofVideoGrabber::getFrameTime() const { return grabber_ ? grabber_->getFrameTime() : 0; }

std::string ofVideoGrabber::getSourceName() const { return grabber_ ? grabber_->getSourceName() : std::string(); }

bool ofVideoGrabber::isCameraBusy() const { return grabber_ && grabber_->isCameraBusy(); }

void ofVideoSettings(ofBaseVideoGrabber& source, const ofModalRunner& runModal) {
    if (ofBaseCameraControls* camera = source.getCameraControls())
        ofCameraSettingsDialog::run(source, *camera, runModal);
    else
        source.videoSettings();
}

void ofVideoGrabber::videoSettings() {
    if (grabber_) ofVideoSettings(*grabber_, runModal_);
}

void ofVideoGrabber::setPixelFormat(ofPixelFormat format) {
    if (grabber_) grabber_->setPixelFormat(format);
}

void ofVideoGrabber::close() {
    // The source stays owned, so a later initGrabber reaches the same one.
    if (grabber_) grabber_->close();
}
