// ofxCvBlob: one blob found by ofxCvContourFinder, a plain value record.
// Coordinates are image pixels relative to the top-left corner of the
// searched region (the input's ROI).
// Layer: the ofxOpenCv addon.
#pragma once

#include <vector>

#include "ofRectangle.h"
#include "ofVec3f.h"

class ofxCvBlob {
public:
    float area = 0;              // polygon area through the points, never negative
    float perimeter = 0;         // closed polygon length, last point back to the first included
    ofRectangle boundingRect;    // smallest pixel x, y; pixel extent as width, height
    ofVec3f centroid;            // polygon centre of mass (m10 / m00, m01 / m00), z = 0
    bool isHole = false;         // a hole border (only found when searching with holes)
    std::vector<ofVec3f> points; // the contour's pixels in contour order, z = 0
    int pointCount = 0;          // points.size()
};
