// ofxCvColorImage: an 8-bit, three-channel image (CV_8UC3), normally R, G, B;
// after convertRgbToHsv the same bytes hold H (0..179), S and V. See ofxCvImage.
// Layer: the ofxOpenCv addon.
#pragma once

#include "ofxCvGrayscaleImage.h"
#include "ofxCvImage.h"
#include "ofxCvPixelKernels.h"

class ofxCvColorImage : public ofxCvImage {
public:
    ofxCvColorImage() : ofxCvImage(3) {}
    // Copies the pixels inside other's ROI into this image's ROI when the two
    // ROIs have equal size, and marks this image changed; otherwise logs
    // "in =, ROI mismatch" and copies nothing.
    ofxCvColorImage& operator=(const ofxCvColorImage& other);

    // Copies a packed RGB frame of the allocated size into the whole image,
    // turned as `orientation` says in the same pass (ofxCvOrientation);
    // marks changed. A size mismatch or no pixels log as setFromPixels does.
    void setFromPixelsOriented(const unsigned char* pixels, int w, int h, ofxCvOrientation orientation);

    // Converts the ROI from RGB (byte 0 red) to HSV in place; marks changed.
    void convertRgbToHsv();
    // Writes the HSV values of the RGB pixels in the ROI into the ROIs of
    // the three planes (H, S, V: what convertRgbToHsv and the split give),
    // which are marked changed; this image is left as it is. ROI sizes as
    // for convertToGrayscalePlanarImages. Allocates nothing.
    void convertRgbToHsvPlanes(ofxCvGrayscaleImage& hue, ofxCvGrayscaleImage& sat, ofxCvGrayscaleImage& bri) const;
    // The reverse of the split: byte 0, 1 and 2 of each pixel in the ROI
    // from the three planes' ROIs; marks changed. Allocates nothing.
    void setFromGrayscalePlanarImages(ofxCvGrayscaleImage& red, ofxCvGrayscaleImage& green, ofxCvGrayscaleImage& blue);
    // Writes byte 0, 1 and 2 of each pixel in the ROI into the ROIs of the
    // three planes, which are marked changed. All four ROIs must have equal
    // size, else logs "in convertToGrayscalePlanarImages, ROI/size mismatch"
    // and writes nothing. Allocates nothing.
    void convertToGrayscalePlanarImages(ofxCvGrayscaleImage& red, ofxCvGrayscaleImage& green,
                                        ofxCvGrayscaleImage& blue);

private:
    // True when allocated and the three planes' ROIs have this ROI's size;
    // otherwise logs `mismatchLine` (or that it is not allocated).
    bool checkPlanes(const char* operation, const char* mismatchLine, ofxCvGrayscaleImage& first,
                     ofxCvGrayscaleImage& second, ofxCvGrayscaleImage& third) const;
};
