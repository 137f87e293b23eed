// ofVideoGrabber: source selection and forwarding (see ofVideoGrabber.h).
#include "ofVideoGrabber.h"

#include <cstdlib>
#include <string>

#include "ofFileGrabber.h"
#include "ofV4l2Grabber.h"

namespace {
// An empty variable counts as unset. The prefix must stand at the very start: "/dev/video2" opens
// a camera, "clips/dev/video2" a file.
std::unique_ptr<ofBaseVideoGrabber> makeDefaultSource() {
    const char* source = std::getenv("TRACKER_SOURCE");
    if (source == nullptr || *source == '\0') return std::make_unique<ofV4l2Grabber>();
    std::string path(source);
    if (path.rfind("/dev/video", 0) == 0) return std::make_unique<ofV4l2Grabber>(path);
    return std::make_unique<ofFileGrabber>(path);
}
} // namespace

ofVideoGrabber::~ofVideoGrabber() { close(); }

// The old source is closed before the assignment destroys it. Passing null makes the next
// initGrabber choose from the environment again.
void ofVideoGrabber::setGrabber(std::unique_ptr<ofBaseVideoGrabber> source) {
    close();
    grabber = std::move(source);
}

bool ofVideoGrabber::initGrabber(int width, int height, bool) {
    if (!grabber) grabber = makeDefaultSource();
    // Must follow the choice of source, as setPixelFormat does nothing without one.
    setPixelFormat(OF_PIXELS_RGB);
    return grabber->initGrabber(width, height);
}

void ofVideoGrabber::update() {
    if (grabber) grabber->update();
}

bool ofVideoGrabber::isFrameNew() const { return grabber && grabber->isFrameNew(); }

unsigned char* ofVideoGrabber::getPixels() { return grabber ? grabber->getPixels() : nullptr; }

int ofVideoGrabber::getWidth() const { return grabber ? grabber->getWidth() : 0; }

int ofVideoGrabber::getHeight() const { return grabber ? grabber->getHeight() : 0; }

void ofVideoGrabber::videoSettings() {
    if (grabber) grabber->videoSettings();
}

void ofVideoGrabber::setPixelFormat(ofPixelFormat format) {
    if (grabber) grabber->setPixelFormat(format);
}

// The source is closed but kept, so a later initGrabber starts the same one without reading the
// environment. It can be closed more than once, for example here and again by the destructor.
void ofVideoGrabber::close() {
    if (grabber) grabber->close();
}
