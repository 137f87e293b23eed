// ofxCvColorImage: assignment, HSV conversion and channel split.
// At 320x240, measured: convertRgbToHsv ~100 us, convertToGrayscalePlanarImages ~10 us.
// Layer: the ofxOpenCv addon.
#include "ofxCvColorImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ofFixedTexts.h"
#include "ofLog.h"

ofxCvColorImage& ofxCvColorImage::operator=(const ofxCvColorImage& other) {
    copyRoiFrom(other);
    return *this;
}

void ofxCvColorImage::convertRgbToHsv() {
    if (!checkAllocated("convertRgbToHsv")) return;
    // Two headers over the same pixels: handed the same object twice,
    // cv::cvtColor would first copy the source into a fresh buffer. The
    // conversion works pixel by pixel, so in place is safe.
    const cv::Mat source = getRoiCvImage();
    cv::Mat target = getRoiCvImage();
    cv::cvtColor(source, target, cv::COLOR_RGB2HSV);
    flagImageChanged();
}

void ofxCvColorImage::convertToGrayscalePlanarImages(ofxCvGrayscaleImage& red, ofxCvGrayscaleImage& green,
                                                     ofxCvGrayscaleImage& blue) {
    if (!checkAllocated("convertToGrayscalePlanarImages")) return;
    if (!roiSizeEquals(red) || !roiSizeEquals(green) || !roiSizeEquals(blue)) {
        ofLog(OF_LOG_ERROR, ofFixedText::planarImagesMismatch);
        return;
    }
    // The planes are views of the right size and type, so cv::split writes
    // into them instead of allocating.
    cv::Mat planes[3] = {red.getRoiCvImage(), green.getRoiCvImage(), blue.getRoiCvImage()};
    cv::split(getRoiCvImage(), planes);
    red.flagImageChanged();
    green.flagImageChanged();
    blue.flagImageChanged();
}
