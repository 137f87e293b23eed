// ofxCvImage: the common part of the addon's 8-bit images over cv::Mat.
// Layer: the ofxOpenCv addon.
//
// The image owns its bytes, rows aligned to 4 bytes, and wraps them in a
// cv::Mat with that row step, so OpenCV works on them in place. Constructors
// allocate nothing; allocate() does, once, and every operation after that
// reuses the buffer. An optional region of interest (ROI) limits the
// operations that say so. Each image keeps an ofTexture for drawing, which is
// created and uploaded at the first draw after a change, so nothing touches
// OpenGL before then. Operations on an image that is not allocated log one
// error line and do nothing. Images are not copyable; operator= in the
// subclasses copies pixels between allocated images.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "ofBaseDraws.h"
#include "ofRectangle.h"
#include "ofTexture.h"

class ofxCvImage : public ofBaseDraws {
public:
    ~ofxCvImage() override = default;
    ofxCvImage(const ofxCvImage&) = delete;
    ofxCvImage& operator=(const ofxCvImage&) = delete;

    // Allocates a w x h image (contents undefined), whole-image ROI, marked
    // changed. An invalid size logs an error and leaves the image as it was.
    void allocate(int w, int h);
    // Releases the pixels and the texture; the width is 0 afterwards.
    void clear();
    bool isAllocated() const { return width_ > 0; }

    // Allocated size, 0 when not allocated.
    float getWidth() const override { return static_cast<float>(width_); }
    float getHeight() const override { return static_cast<float>(height_); }

    // The pixels as packed rows (index x + y * width, times channels). When
    // the rows need no padding these are the image's own bytes, writable in
    // place (call flagImageChanged after writing); otherwise a packed copy,
    // refreshed at each call, whose writes do not reach the image.
    unsigned char* getPixels();
    // Copies w * h * channels packed bytes into the whole image; w and h must
    // equal the allocated size. Marks the image changed.
    void setFromPixels(const unsigned char* pixels, int w, int h);
    // Flips the ROI in place: top-bottom, left-right, both or neither.
    void mirror(bool flipVertically, bool flipHorizontally);
    // The pixels were rewritten: the next draw uploads them again.
    void flagImageChanged() { changedSinceDraw_ = true; }

    // Sets the ROI to `rect` clamped to the image; a rectangle that misses
    // the image logs an error and leaves the ROI as it was.
    void setROI(const ofRectangle& rect);
    // The ROI; the whole image when none is set, (0, 0, 0, 0) when not allocated.
    ofRectangle getROI() const;

    // The whole allocated image, whatever the ROI; an empty cv::Mat when not
    // allocated. Write into it in place only: replacing its buffer would
    // detach it from the image.
    cv::Mat& getCvImage() { return image_; }
    const cv::Mat& getCvImage() const { return image_; }
    // A header over the ROI only, sharing the image's pixels.
    cv::Mat getRoiCvImage() const { return image_(roi_); }

    // Draws the whole image at (x, y) scaled to w x h, multiplied by the
    // current colour; uploads the texture first when the image changed.
    void draw(float x, float y) const override;
    void draw(float x, float y, float w, float h) const override;
    using ofBaseDraws::draw;

protected:
    explicit ofxCvImage(int channels);

    // True when allocated; otherwise logs "in <operation>, image not allocated".
    bool checkAllocated(const char* operation) const;
    // True when allocated at w x h and `pixels` is set; otherwise logs
    // `sizeMismatchLine` or "in <operation>, no pixels given".
    bool checkPixelsFit(const char* operation, const char* sizeMismatchLine, const unsigned char* pixels, int w,
                        int h) const;
    // The ROI's width and height equal those of `other`.
    bool roiSizeEquals(const ofxCvImage& other) const { return roi_.size() == other.roi_.size(); }
    // Copies the pixels inside other's ROI into this ROI (the assignment of
    // the subclasses); logs "in =, ROI mismatch" and copies nothing when the
    // ROI sizes differ.
    void copyRoiFrom(const ofxCvImage& other);

private:
    int channels_;
    int width_ = 0;
    int height_ = 0;
    int rowBytes_ = 0;
    std::vector<unsigned char> storage_;
    cv::Mat image_;
    cv::Rect roi_;
    std::vector<unsigned char> packedCopy_;
    // The copy drawn from, uploaded at the first draw after a change.
    mutable ofTexture texture_;
    mutable bool changedSinceDraw_ = false;
};
