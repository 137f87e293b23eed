// ofCameraAutoModes: the automatic modes that change a camera's picture when
// the light changes (exposure, white balance, gain): which of them a camera
// has, the values that lock them (each mode manual, what it governs kept
// where it is now) and the values that give them back to the camera.
// Layer: video. Knows V4L2's control ids and exposure menu values; touches
// no device: the values go to the camera through
// ofBaseCameraControls::applyControls, whose rule sets a mode before the
// values it governs and leaves alone a value that a mode governs then.
//
// A mode counts when the camera has its control, can set it, and offers
// both a manual and an automatic value (auto exposure: the manual mode and
// the camera's default automatic one, else aperture priority, automatic or
// shutter priority, the first it offers).
#pragma once

#include <string>
#include <vector>

#include "ofCameraControl.h"

struct ofCameraAutoModes {
    // For applyControls: each mode the camera has, then (when locking) the
    // current value of each setting one governs.
    ofCameraControlValues values;
    // The plain names of the modes ("auto exposure"), those the camera has
    // and those it lacks, in the order exposure, white balance, gain.
    std::vector<std::string> present;
    std::vector<std::string> missing;
};

// Locks the light: every mode manual, what they govern at its current value.
ofCameraAutoModes ofCameraLockValues(const std::vector<ofCameraControl>& controls);
// Gives the modes back: every mode automatic.
ofCameraAutoModes ofCameraUnlockValues(const std::vector<ofCameraControl>& controls);
// "auto exposure", "auto exposure and auto gain", "auto exposure, auto white balance and auto gain".
std::string ofCameraListedNames(const std::vector<std::string>& names, const char* conjunction = "and");
