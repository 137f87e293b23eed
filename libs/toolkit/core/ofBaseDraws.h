// ofBaseDraws: the interface of everything that can be drawn at a place and size.
// Layer: core.
#pragma once

#include "ofRectangle.h"
#include "ofVec3f.h"

class ofBaseDraws {
public:
    virtual ~ofBaseDraws() = default;
    virtual void draw(float x, float y) = 0;
    virtual void draw(float x, float y, float w, float h) = 0;
    virtual void draw(const ofVec3f& point) { draw(point.x, point.y); }
    virtual void draw(const ofRectangle& rect) { draw(rect.x, rect.y, rect.width, rect.height); }
    virtual float getHeight() = 0;
    virtual float getWidth() = 0;
    virtual void setAnchorPercent(float, float) {}
    virtual void setAnchorPoint(float, float) {}
    virtual void resetAnchor() {}
};
