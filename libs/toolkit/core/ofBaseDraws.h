// ofBaseDraws: the interface of everything that can be drawn at a place and size.
// Drawing changes nothing a reader sees (a texture it uploads is a cache), so
// it takes a const object.
// Layer: core.
#pragma once

#include "ofRectangle.h"
#include "ofVec3f.h"

class ofBaseDraws {
public:
    virtual ~ofBaseDraws() = default;
    virtual void draw(float x, float y) const = 0;
    virtual void draw(float x, float y, float w, float h) const = 0;
    virtual void draw(const ofVec3f& point) const { draw(point.x, point.y); }
    virtual void draw(const ofRectangle& rect) const { draw(rect.x, rect.y, rect.width, rect.height); }
    virtual float getHeight() const = 0;
    virtual float getWidth() const = 0;
    virtual void setAnchorPercent(float, float) {}
    virtual void setAnchorPoint(float, float) {}
    virtual void resetAnchor() {}
};
