// ofVideoGrabber: forwarding to the source, and the settings dialog over it
// (see ofVideoGrabber.h). Layer: ui.
#include "ofVideoGrabber.h"

#include "ofAppRunner.h"
#include "ofCameraSettingsDialog.h"
#include "ofLog.h"

ofVideoGrabber::ofVideoGrabber() : runModal(ofRunModal) { ofAddLoopWaitSource(this); }

ofVideoGrabber::~ofVideoGrabber() {
    ofRemoveLoopWaitSource(this);
    close();
}

void ofVideoGrabber::setGrabber(std::unique_ptr<ofBaseVideoGrabber> source) {
    close();
    grabber = std::move(source);
}

void ofVideoGrabber::setModalRunner(ModalRunner runner) { runModal = std::move(runner); }

bool ofVideoGrabber::initGrabber(int width, int height, bool) {
    if (!grabber) {
        ofLog(OF_LOG_ERROR, "ofVideoGrabber: no frame source was set");
        return false;
    }
    setPixelFormat(OF_PIXELS_RGB);
    return grabber->initGrabber(width, height);
}

void ofVideoGrabber::update() {
    if (grabber) grabber->update();
}

bool ofVideoGrabber::isFrameNew() const { return grabber && grabber->isFrameNew(); }

unsigned char* ofVideoGrabber::getPixels() { return grabber ? grabber->getPixels() : nullptr; }

double ofVideoGrabber::getFrameTime() const { return grabber ? grabber->getFrameTime() : 0; }

std::string ofVideoGrabber::getSourceName() const { return grabber ? grabber->getSourceName() : std::string(); }

void ofVideoGrabber::videoSettings() {
    if (!grabber) return;
    if (ofBaseCameraControls* camera = grabber->getCameraControls())
        ofCameraSettingsDialog::run(*grabber, *camera, runModal);
    else
        grabber->videoSettings();
}

void ofVideoGrabber::setPixelFormat(ofPixelFormat format) {
    if (grabber) grabber->setPixelFormat(format);
}

void ofVideoGrabber::close() {
    if (grabber) grabber->close();
}
