// ofRectangle: an upright rectangle, top-left corner and size, in floats.
// Layer: core.
#pragma once

class ofRectangle {
public:
    ofRectangle(float x = 0, float y = 0, float width = 0, float height = 0)
        : x(x), y(y), width(width), height(height) {}
    bool operator==(const ofRectangle& other) const {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const ofRectangle& other) const { return !(*this == other); }

    float x, y, width, height;
};
