// ofVec3f: a point or vector of three floats.
// Layer: core.
#pragma once

class ofVec3f {
public:
    ofVec3f(float x = 0, float y = 0, float z = 0) : x(x), y(y), z(z) {}
    bool operator==(const ofVec3f& other) const { return x == other.x && y == other.y && z == other.z; }
    bool operator!=(const ofVec3f& other) const { return !(*this == other); }

    float x, y, z;
};
