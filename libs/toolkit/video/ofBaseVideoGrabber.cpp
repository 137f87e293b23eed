// ofBaseVideoGrabber: defaults for the optional operations.
// Layer: video.
#include "ofBaseVideoGrabber.h"

#include "ofFixedTexts.h"
#include "ofLog.h"

void ofBaseVideoGrabber::videoSettings() { ofLog(OF_LOG_WARNING, ofFixedText::videoSettingsNotImplemented); }

void ofBaseVideoGrabber::setPixelFormat(ofPixelFormat) {
    ofLog(OF_LOG_WARNING, ofFixedText::setPixelFormatNotImplemented);
}
