// TrackerOptions: how one run of the tracker is set up, gathered from the
// command line, the environment and the config file (settingSources).
// Layer: the tracker's core (src/core/).
#pragma once

#include <string>

#include "ofxCvPixelKernels.h"

struct TrackerOptions {
    // The frame source (TRACKER_SOURCE, --source): empty for the first camera.
    std::string source;
    // The OSC destinations (TRACKER_OSC, --osc): empty sends nothing.
    std::string osc;
    // Where `osc` came from, for the log: "--osc", "TRACKER_OSC" or "osc in
    // the config file".
    std::string oscOrigin = "TRACKER_OSC";
    // Where OSC control messages are taken ([HOST:]PORT; TRACKER_LISTEN,
    // --listen): empty takes none.
    std::string listen;
    // Where the web page is served ([HOST:]PORT, the rules of listen;
    // TRACKER_HTTP, --http): empty serves none.
    std::string http;
    // No window, no X connection, no OpenGL (--headless).
    bool headless = false;
    // Start with the built-in colour, not the one kept for the source (--defaults).
    bool useDefaults = false;
    // Make a new access token for the page, in place of the kept one (--http-new-token).
    bool newHttpToken = false;
    // The hue window wraps around the hue circle (--hue-wrap, config key hue-wrap).
    bool hueWrap = false;
    // How the camera's picture is turned (TRACKER_ORIENTATION, --orientation).
    ofxCvOrientation orientation = ofxCvOrientation::mirror;
    // The most frames a second to ask of a camera (TRACKER_FPS, --fps); 0,
    // the fastest it gives.
    int fps = 0;
};
