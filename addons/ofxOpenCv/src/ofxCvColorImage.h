// ofxCvColorImage: an 8-bit, three-channel image (CV_8UC3), normally R, G, B;
// after convertRgbToHsv the same bytes hold H (0..179), S and V. See ofxCvImage.
// Layer: the ofxOpenCv addon. Depends on: core (ofFixedTexts, ofLog), ofxCvGrayscaleImage, ofxCvImage,
// OpenCV.
#pragma once

#include "ofxCvGrayscaleImage.h"
#include "ofxCvImage.h"

class ofxCvColorImage : public ofxCvImage {
public:
    ofxCvColorImage() : ofxCvImage(3) {}
    // Copies the pixels inside other's ROI into this image's ROI when the two
    // ROIs have equal size, and marks this image changed; otherwise logs
    // "in =, ROI mismatch" and copies nothing.
    ofxCvColorImage& operator=(const ofxCvColorImage& other);

    // Converts the ROI from RGB (byte 0 red) to HSV in place; marks changed.
    void convertRgbToHsv();
    // Writes byte 0, 1 and 2 of each pixel in the ROI into the ROIs of the
    // three planes, which are marked changed. All four ROIs must have equal
    // size, else logs "in convertToGrayscalePlanarImages, ROI/size mismatch"
    // and writes nothing. Allocates nothing.
    void convertToGrayscalePlanarImages(ofxCvGrayscaleImage& red, ofxCvGrayscaleImage& green,
                                        ofxCvGrayscaleImage& blue);
};
