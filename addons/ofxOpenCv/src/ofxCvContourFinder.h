// ofxCvContourFinder: finds the blobs of a one-channel 8-bit mask.
// Layer: the ofxOpenCv addon.
//
// A search finds the contours of the mask's non-zero regions, keeps those
// whose area lies strictly between two bounds, sorts them largest first and
// describes the first few as ofxCvBlob records. The search runs on a private
// copy of the input (kept allocated between searches of one size), so the
// caller's mask is never written. The last result can be drawn like any
// drawable: bounding rectangles, then the outlines over them.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "ofBaseDraws.h"
#include "ofVec3f.h"
#include "ofxCvBlob.h"
#include "ofxCvGrayscaleImage.h"

class ofxCvContourFinder : public ofBaseDraws {
public:
    ofxCvContourFinder() = default;
    ~ofxCvContourFinder() override = default;

    using ofBaseDraws::draw;
    // draw(x, y, imageWidth, imageHeight).
    void draw(float x, float y) const override;
    // Draws the last result so that the searched image's extent maps onto
    // (x, y, w, h), shifted back by the anchor.
    void draw(float x, float y, float w, float h) const override;
    // Full size of the last searched image; 0 before the first search.
    float getHeight() const override { return static_cast<float>(imageHeight); }
    float getWidth() const override { return static_cast<float>(imageWidth); }
    // The anchor as fractions of the drawn size.
    void setAnchorPercent(float xPct, float yPct) override;
    // The float form of the interface stays a no-op; see setAnchorPoint(int, int).
    using ofBaseDraws::setAnchorPoint;
    void resetAnchor() override;

    // Searches `input` (within its ROI) and replaces blobs and blobCount with
    // the contours whose area lies strictly between minArea and maxArea,
    // largest first, at most maxBlobs of them. findHoles adds the hole
    // borders to the outer borders; approximate keeps only the end points of
    // straight runs. Returns blobCount.
    virtual int findContours(ofxCvGrayscaleImage& input, int minArea, int maxArea, int maxBlobs, bool findHoles,
                             bool approximate = true);
    // draw(0, 0, imageWidth, imageHeight).
    virtual void draw() const;
    // The anchor in pixels of the drawn size.
    virtual void setAnchorPoint(int x, int y);
    // Empties the result; size, search image and anchor stay.
    virtual void reset();

    std::vector<ofxCvBlob> blobs; // last search's blobs, largest area first
    int blobCount = 0;            // blobs.size()

protected:
    using Contour = std::vector<cv::Point>;

    // The finder's fields keep the names its documentation gives them.
    // NOLINTBEGIN(readability-identifier-naming)
    int imageWidth = 0;
    int imageHeight = 0;
    ofxCvGrayscaleImage searchImage;
    // Contours of the search under way that passed the area window; they
    // point into that search's own contour list and are emptied at its end.
    std::vector<const Contour*> keptContours;
    cv::Moments momentsRecord;
    ofVec3f anchor;
    bool anchorIsPercent = false;
    // NOLINTEND(readability-identifier-naming)
};
