// ofDragInfo: files dropped on the window, and where.
// Layer: core. Depends on: ofVec3f.
#pragma once

#include <string>
#include <vector>

#include "ofVec3f.h"

struct ofDragInfo {
    std::vector<std::string> files;
    ofVec3f position;
};
