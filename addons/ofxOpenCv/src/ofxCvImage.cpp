// ofxCvImage: buffer, ROI, pixel access, flip and drawing (see ofxCvImage.h).
// Cost: see `make bench` (BM_SetFromPixels, BM_MirrorLeftRight, BM_Copy).
// Layer: the ofxOpenCv addon.
#include "ofxCvImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>

#include "ofFixedTexts.h"
#include "ofLog.h"

// Holds the pixels in storage_ and lets image_, a cv::Mat header over the same bytes, give OpenCV
// access to them. allocate sets up both, and the other operations check for that first, then work
// through image_ or a header over roi_. Those that write pixels end by setting changedSinceDraw_,
// which draw reads to decide whether texture_ must be loaded again.
ofxCvImage::ofxCvImage(int channels) : channels_(channels) {}

void ofxCvImage::allocate(int w, int h) {
    if (w <= 0 || h <= 0) {
        ofLogf(OF_LOG_ERROR, "in allocate, invalid size %dx%d", w, h);
        return;
    }
    width_ = w;
    height_ = h;
    // Rounds the row up to a multiple of 4: 5 pixels of 3 channels need 15 bytes and take 16,
    // while 4 pixels need 12 and stay at 12.
    rowBytes_ = (w * channels_ + 3) & ~3;
    // This must come before image_ is built, because assign may move the bytes. Pointers and
    // cv::Mat headers taken before a new allocate must not be used after it.
    storage_.assign(static_cast<size_t>(rowBytes_) * h, 0);
    image_ = cv::Mat(h, w, CV_8UC(channels_), storage_.data(), rowBytes_);
    roi_ = cv::Rect(0, 0, w, h);
    packedCopy_.clear();
    changedSinceDraw_ = true;
}

void ofxCvImage::clear() {
    width_ = height_ = rowBytes_ = 0;
    image_.release();
    // Swapping with an empty vector gives the memory back; a plain clear() would keep the
    // capacity.
    std::vector<unsigned char>().swap(storage_);
    std::vector<unsigned char>().swap(packedCopy_);
    roi_ = cv::Rect();
    texture_.clear();
    changedSinceDraw_ = false;
}

bool ofxCvImage::checkAllocated(const char* operation) const {
    if (isAllocated()) return true;
    ofLogf(OF_LOG_ERROR, "in %s, image not allocated", operation);
    return false;
}

unsigned char* ofxCvImage::getPixels() {
    if (!checkAllocated("getPixels")) return nullptr;
    const int packedRowBytes = width_ * channels_;
    if (packedRowBytes == rowBytes_) return storage_.data();
    // The returned pointer refers to this member buffer, so the next call overwrites what it
    // shows, and allocate or clear ends its use.
    packedCopy_.resize(static_cast<size_t>(packedRowBytes) * height_);
    for (int y = 0; y < height_; y++)
        std::memcpy(&packedCopy_[static_cast<size_t>(y) * packedRowBytes], image_.ptr(y), packedRowBytes);
    return packedCopy_.data();
}

bool ofxCvImage::checkPixelsFit(const char* operation, const char* sizeMismatchLine, const unsigned char* pixels, int w,
                                int h) const {
    if (!checkAllocated(operation)) return false;
    if (w != width_ || h != height_) {
        ofLog(OF_LOG_ERROR, sizeMismatchLine);
        return false;
    }
    if (pixels == nullptr) {
        ofLogf(OF_LOG_ERROR, "in %s, no pixels given", operation);
        return false;
    }
    return true;
}

void ofxCvImage::setFromPixels(const unsigned char* pixels, int w, int h) {
    if (!checkPixelsFit("setFromPixels", ofFixedText::setFromPixelsSizeMismatch, pixels, w, h)) return;
    const int packedRowBytes = width_ * channels_;
    // The source rows are packed and the image's rows may be padded, so each row is copied to its
    // own start.
    for (int y = 0; y < height_; y++)
        std::memcpy(image_.ptr(y), pixels + static_cast<size_t>(y) * packedRowBytes, packedRowBytes);
    flagImageChanged();
}

void ofxCvImage::mirror(bool flipVertically, bool flipHorizontally) {
    if (!checkAllocated("mirror")) return;
    if (!flipVertically && !flipHorizontally) return;
    // cv::flip codes: 0 flips around the x axis (top-bottom), 1 around the
    // y axis (left-right), -1 both. It works in place.
    const int flipCode = flipVertically ? (flipHorizontally ? -1 : 0) : 1;
    cv::Mat region = getRoiCvImage();
    cv::flip(region, region, flipCode);
    flagImageChanged();
}

void ofxCvImage::setROI(const ofRectangle& rect) {
    if (!checkAllocated("setROI")) return;
    // Edges are clamped to the image while still floats, so that any value
    // (infinite, huge) converts safely; a NaN edge (also -inf + inf) becomes
    // 0, and the region then misses the image.
    auto edge = [](float position, int limit) {
        if (!(position > 0)) return 0;
        return static_cast<int>(std::min(std::floor(position), static_cast<float>(limit)));
    };
    // Edges are rounded down separately, and the size is taken from them afterwards: x = 1.5 with
    // width 2 gives left 1 and right 3, and x = -5 with width 20 gives 0 and 15 in a wide enough
    // image.
    const int left = edge(rect.x, width_);
    const int top = edge(rect.y, height_);
    const int right = edge(rect.x + rect.width, width_);
    const int bottom = edge(rect.y + rect.height, height_);
    if (right <= left || bottom <= top) {
        ofLogf(OF_LOG_ERROR, "in setROI, region (%g, %g, %g, %g) outside the %dx%d image", rect.x, rect.y, rect.width,
               rect.height, width_, height_);
        return;
    }
    roi_ = cv::Rect(left, top, right - left, bottom - top);
}

ofRectangle ofxCvImage::getROI() const {
    return ofRectangle(static_cast<float>(roi_.x), static_cast<float>(roi_.y), static_cast<float>(roi_.width),
                       static_cast<float>(roi_.height));
}

void ofxCvImage::copyRoiFrom(const ofxCvImage& other) {
    if (&other == this) return;
    if (!checkAllocated("=") || !other.checkAllocated("=")) return;
    if (!roiSizeEquals(other)) {
        ofLog(OF_LOG_ERROR, ofFixedText::assignmentRoiMismatch);
        return;
    }
    // copyTo writes into the shared pixels only while target already has the source's size and
    // type. Otherwise it would allocate a new buffer for target and leave this image unchanged,
    // hence the size check above.
    cv::Mat target = getRoiCvImage();
    other.getRoiCvImage().copyTo(target);
    flagImageChanged();
}

void ofxCvImage::draw(float x, float y) const { draw(x, y, static_cast<float>(width_), static_cast<float>(height_)); }

void ofxCvImage::draw(float x, float y, float w, float h) const {
    if (!checkAllocated("draw")) return;
    // A texture that is not allocated is loaded even when the flag is clear.
    if (changedSinceDraw_ || !texture_.isAllocated()) {
        texture_.loadData(storage_.data(), width_, height_, channels_, rowBytes_);
        changedSinceDraw_ = false;
    }
    texture_.draw(x, y, w, h);
}
