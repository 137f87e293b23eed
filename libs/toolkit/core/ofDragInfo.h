// ofDragInfo: files dropped on the window, and where.
// Layer: core.
#pragma once

#include <string>
#include <vector>

#include "ofVec3f.h"

struct ofDragInfo {
    std::vector<std::string> files;
    ofVec3f position;
};
