// ofxCvContourFinder: contour search, area window, sort and blob records;
// drawing of the result (see ofxCvContourFinder.h).
// Layer: the ofxOpenCv addon.
//
// Cost: one copy of the input's ROI, OpenCV's border-following search
// (linear in the pixels), one area per contour plus two per comparison of the
// sort (areas are not cached), and moments, arc length and bounding box for
// the blobs kept. Times: see `make bench` (BM_FindContoursOneDisc, and
// BM_FindContoursNoise for a speckled mask of thousands of contours).
#include "ofxCvContourFinder.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "ofGraphics.h"
#include "ofLog.h"

namespace {

// The area of a contour as the window and the sort see it: absolute, single precision.
float absoluteArea(const std::vector<cv::Point>& contour) {
    return static_cast<float>(std::fabs(cv::contourArea(contour, false)));
}

// Sort order of the kept contours: larger area first. Areas are computed
// afresh at every call.
bool sort_carea_compare(const std::vector<cv::Point>* a, const std::vector<cv::Point>* b) {
    return absoluteArea(*a) > absoluteArea(*b);
}

// The search treats the outermost rows and columns of the scanned region as
// background: a region touching the edge loses its edge pixels.
void clearBorder(cv::Mat& region) {
    region.row(0).setTo(0);
    region.row(region.rows - 1).setTo(0);
    region.col(0).setTo(0);
    region.col(region.cols - 1).setTo(0);
}

} // namespace

int ofxCvContourFinder::findContours(ofxCvGrayscaleImage& input, int minArea, int maxArea, int maxBlobs, bool findHoles,
                                     bool approximate) {
    imageWidth = input.getCvImage().cols;
    imageHeight = input.getCvImage().rows;
    reset();
    if (!input.isAllocated()) {
        ofLog(OF_LOG_ERROR, "in findContours, input image not allocated");
        return blobCount;
    }

    if (searchImage.getWidth() != imageWidth || searchImage.getHeight() != imageHeight)
        searchImage.allocate(imageWidth, imageHeight);
    searchImage.setROI(input.getROI());
    searchImage = input;

    cv::Mat region = searchImage.getRoiCvImage();
    clearBorder(region);

    // The contours live only during this search.
    std::vector<Contour> contours;
    cv::findContours(region, contours, findHoles ? cv::RETR_LIST : cv::RETR_EXTERNAL,
                     approximate ? cv::CHAIN_APPROX_SIMPLE : cv::CHAIN_APPROX_NONE);

    const float lowerBound = static_cast<float>(minArea);
    const float upperBound = static_cast<float>(maxArea);
    for (const Contour& contour : contours) {
        const float area = absoluteArea(contour);
        if (area > lowerBound && area < upperBound) keptContours.push_back(&contour);
    }
    std::sort(keptContours.begin(), keptContours.end(), sort_carea_compare);

    const int blobsToDescribe = std::min(maxBlobs, static_cast<int>(keptContours.size()));
    for (int i = 0; i < blobsToDescribe; i++) {
        const Contour& contour = *keptContours[i];
        ofxCvBlob& blob = blobs.emplace_back();
        // OpenCV traverses outer borders so that their oriented area is
        // negative and hole borders so that it is positive.
        const double orientedArea = cv::contourArea(contour, true);
        blob.area = static_cast<float>(std::fabs(orientedArea));
        blob.isHole = findHoles && orientedArea > 0;
        blob.perimeter = static_cast<float>(cv::arcLength(contour, true));
        const cv::Rect box = cv::boundingRect(contour);
        blob.boundingRect = ofRectangle(static_cast<float>(box.x), static_cast<float>(box.y),
                                        static_cast<float>(box.width), static_cast<float>(box.height));
        momentsRecord = cv::moments(contour);
        if (momentsRecord.m00 != 0) {
            blob.centroid = ofVec3f(static_cast<float>(momentsRecord.m10 / momentsRecord.m00),
                                    static_cast<float>(momentsRecord.m01 / momentsRecord.m00), 0);
        } else {
            // A contour without area (a point or a line, kept only when
            // minArea is negative): the mean of its points.
            const cv::Scalar mean = cv::mean(contour);
            blob.centroid = ofVec3f(static_cast<float>(mean[0]), static_cast<float>(mean[1]), 0);
        }
        blob.points.reserve(contour.size());
        for (const cv::Point& point : contour)
            blob.points.emplace_back(static_cast<float>(point.x), static_cast<float>(point.y), 0.0f);
        blob.pointCount = static_cast<int>(blob.points.size());
    }
    blobCount = static_cast<int>(blobs.size());
    keptContours.clear();
    return blobCount;
}

void ofxCvContourFinder::reset() {
    keptContours.clear();
    blobs.clear();
    blobCount = 0;
}

void ofxCvContourFinder::draw() const { draw(0, 0, static_cast<float>(imageWidth), static_cast<float>(imageHeight)); }

void ofxCvContourFinder::draw(float x, float y) const {
    draw(x, y, static_cast<float>(imageWidth), static_cast<float>(imageHeight));
}

void ofxCvContourFinder::draw(float x, float y, float w, float h) const {
    const float scaleX = imageWidth != 0 ? w / static_cast<float>(imageWidth) : 1.0f;
    const float scaleY = imageHeight != 0 ? h / static_cast<float>(imageHeight) : 1.0f;
    const float anchorX = anchorIsPercent ? anchor.x * w : anchor.x;
    const float anchorY = anchorIsPercent ? anchor.y * h : anchor.y;

    ofPushStyle();
    ofSetHexColor(0xDD00CC);
    ofPushMatrix();
    ofTranslate(x - anchorX, y - anchorY);
    ofScale(scaleX, scaleY);
    ofNoFill();
    for (const ofxCvBlob& blob : blobs)
        ofRect(blob.boundingRect.x, blob.boundingRect.y, blob.boundingRect.width, blob.boundingRect.height);
    ofSetHexColor(0x00FFFF);
    for (const ofxCvBlob& blob : blobs) {
        ofBeginShape();
        const int pointsToDraw = std::min(blob.pointCount, static_cast<int>(blob.points.size()));
        for (int j = 0; j < pointsToDraw; j++) ofVertex(blob.points[j].x, blob.points[j].y);
        ofEndShape(false);
    }
    ofPopMatrix();
    ofPopStyle();
}

void ofxCvContourFinder::setAnchorPercent(float xPct, float yPct) {
    anchor.x = xPct;
    anchor.y = yPct;
    anchorIsPercent = true;
}

void ofxCvContourFinder::setAnchorPoint(int x, int y) {
    anchor.x = static_cast<float>(x);
    anchor.y = static_cast<float>(y);
    anchorIsPercent = false;
}

void ofxCvContourFinder::resetAnchor() {
    anchor = ofVec3f(0, 0, 0);
    anchorIsPercent = false;
}
