// ofxCvColorImage: assignment, oriented copy, HSV conversion, channel split and merge.
// setFromPixelsOriented and convertRgbToHsvPlanes run the kernels of ofxCvPixelKernels.
// Cost: see `make bench` (BM_ConvertRgbToHsv, BM_SplitPlanes and the others of cvImage_bench).
// Layer: the ofxOpenCv addon.
#include "ofxCvColorImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ofFixedTexts.h"
#include "ofLog.h"
#include "ofxCvPixelKernels.h"

ofxCvColorImage& ofxCvColorImage::operator=(const ofxCvColorImage& other) {
    copyRoiFrom(other);
    return *this;
}

void ofxCvColorImage::setFromPixelsOriented(const unsigned char* pixels, int w, int h, ofxCvOrientation orientation) {
    if (!checkPixelsFit("setFromPixelsOriented", "in setFromPixelsOriented, size mismatch", pixels, w, h)) return;
    cv::Mat& image = getCvImage();
    ofxCvOrientRgbRows(pixels, static_cast<std::size_t>(w) * 3, image.data, image.step, w, h, orientation);
    flagImageChanged();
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
    if (!checkPlanes("convertToGrayscalePlanarImages", ofFixedText::planarImagesMismatch, red, green, blue)) return;
    // The planes are views of the right size and type, so cv::split writes
    // into them instead of allocating.
    cv::Mat planes[3] = {red.getRoiCvImage(), green.getRoiCvImage(), blue.getRoiCvImage()};
    cv::split(getRoiCvImage(), planes);
    red.flagImageChanged();
    green.flagImageChanged();
    blue.flagImageChanged();
}

bool ofxCvColorImage::checkPlanes(const char* operation, const char* mismatchLine, ofxCvGrayscaleImage& first,
                                  ofxCvGrayscaleImage& second, ofxCvGrayscaleImage& third) const {
    if (!checkAllocated(operation)) return false;
    if (roiSizeEquals(first) && roiSizeEquals(second) && roiSizeEquals(third)) return true;
    ofLog(OF_LOG_ERROR, mismatchLine);
    return false;
}

void ofxCvColorImage::convertRgbToHsvPlanes(ofxCvGrayscaleImage& hue, ofxCvGrayscaleImage& sat,
                                            ofxCvGrayscaleImage& bri) const {
    if (!checkPlanes("convertRgbToHsvPlanes", "in convertRgbToHsvPlanes, ROI/size mismatch", hue, sat, bri)) return;
    const cv::Mat rgb = getRoiCvImage();
    cv::Mat planes[3] = {hue.getRoiCvImage(), sat.getRoiCvImage(), bri.getRoiCvImage()};
    const bool continuous =
        rgb.isContinuous() && planes[0].isContinuous() && planes[1].isContinuous() && planes[2].isContinuous();
    // One run over the whole image when no row has padding, else row by row.
    const int rows = continuous ? 1 : rgb.rows;
    const int pixelsPerRun = continuous ? rgb.rows * rgb.cols : rgb.cols;
    for (int y = 0; y < rows; y++)
        ofxCvRgbToHsvPlanes(rgb.ptr(y), pixelsPerRun, planes[0].ptr(y), planes[1].ptr(y), planes[2].ptr(y));
    hue.flagImageChanged();
    sat.flagImageChanged();
    bri.flagImageChanged();
}

void ofxCvColorImage::setFromGrayscalePlanarImages(ofxCvGrayscaleImage& red, ofxCvGrayscaleImage& green,
                                                   ofxCvGrayscaleImage& blue) {
    if (!checkPlanes("setFromGrayscalePlanarImages", "in setFromGrayscalePlanarImages, ROI/size mismatch", red, green,
                     blue))
        return;
    // The target is a view of the right size and type, so cv::merge writes
    // into it instead of allocating.
    const cv::Mat planes[3] = {red.getRoiCvImage(), green.getRoiCvImage(), blue.getRoiCvImage()};
    cv::Mat target = getRoiCvImage();
    cv::merge(planes, 3, target);
    flagImageChanged();
}
