// ofxCvGrayscaleImage: an 8-bit, one-channel image (CV_8UC1); see ofxCvImage.
// Layer: the ofxOpenCv addon.
#pragma once

#include "ofxCvImage.h"

class ofxCvGrayscaleImage : public ofxCvImage {
public:
    ofxCvGrayscaleImage() : ofxCvImage(1) {}
    // Copies the pixels inside other's ROI into this image's ROI when the two
    // ROIs have equal size, and marks this image changed; otherwise logs
    // "in =, ROI mismatch" and copies nothing.
    ofxCvGrayscaleImage& operator=(const ofxCvGrayscaleImage& other);
};
