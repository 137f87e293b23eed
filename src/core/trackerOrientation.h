// trackerOrientation: the names of the ways the camera's picture can be
// turned (ofxCvOrientation), as the option, the environment, the config file
// and the OSC control message write them.
// Layer: the tracker's core (src/core/).
#pragma once

#include <array>
#include <optional>
#include <string>

#include "ofxCvPixelKernels.h"

// In the order of ofxCvOrientation: mirrored left to right (a webcam facing
// its user), as the camera gives it, upside down, half a turn.
constexpr std::array<const char*, 4> trackerOrientationNames{"mirror", "none", "flip", "rotate180"};
// The names for a message: "mirror, none, flip or rotate180".
constexpr const char* trackerOrientationChoices = "mirror, none, flip or rotate180";

// The orientation called `name`; nothing for any other text.
inline std::optional<ofxCvOrientation> trackerOrientationNamed(const std::string& name) {
    for (std::size_t i = 0; i < trackerOrientationNames.size(); i++)
        if (name == trackerOrientationNames[i]) return static_cast<ofxCvOrientation>(i);
    return std::nullopt;
}
