// trackerSource: the tracker's choice of frame source. By default the first
// V4L2 camera; the environment variable TRACKER_SOURCE names another one,
// either a camera node (/dev/videoN, or any character device) or an image or
// video file. Cameras are looked for in /dev, or in the folder that
// TRACKER_DEVICE_DIR names (a sandbox's own device folder, or an empty one
// that keeps the tracker off every camera).
// Layer: the tracker's core (src/core/).
#pragma once

#include <memory>
#include <string>

#include "ofBaseVideoGrabber.h"

// `choice` is TRACKER_SOURCE's value (null or empty when unset); a camera
// keeps its settings in the application's preferences, `applicationName`.
std::unique_ptr<ofBaseVideoGrabber> makeTrackerSource(const char* choice, const std::string& applicationName);
