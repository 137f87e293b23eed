// ofBaseVideoGrabber: defaults for the optional operations.
#include "ofBaseVideoGrabber.h"

#include "ofLog.h"

void ofBaseVideoGrabber::videoSettings() {
    ofLog(OF_LOG_WARNING, "ofBaseVideoGrabber::videoSettings not implemented");
}

void ofBaseVideoGrabber::setPixelFormat(ofPixelFormat) {
    ofLog(OF_LOG_WARNING, "ofBaseVideoGrabber::setPixelFormat not implemented");
}
