// settingSources: the order of the places a text setting comes from: an
// option wins over its environment variable, which wins over the config file.
// Layer: setting up the process (src/setup/).
#pragma once

#include <optional>
#include <string>

#include "trackerOptions.h"

// The text settings as one place gives them (the command line, the
// environment or the config file); unset where that place says nothing.
struct TrackerSettingTexts {
    std::optional<std::string> source;
    std::optional<std::string> osc;
    std::optional<std::string> listen;
    std::optional<std::string> http;
    // Whether the hue window wraps around (--hue-wrap, config key hue-wrap).
    std::optional<bool> hueWrap;
    // One of trackerOrientationNames (TRACKER_ORIENTATION, --orientation).
    std::optional<std::string> orientation;
    // The cap of the camera's frame rate (TRACKER_FPS, --fps, config key fps).
    std::optional<int> fps;
};

// The frame rate cap that `text` names: a whole number from 1 to
// frameRateCapLimit, nothing for any other text.
constexpr int frameRateCapLimit = 1000;
std::optional<int> parseFrameRateCap(const std::string& text);

// What each place that reads a setting says of a text the setting refuses
// ("\"<text>\" is ..."), the text escaped; the place adds where it came from.
std::string notAnOrientation(const std::string& text);
std::string notAFrameRateCap(const std::string& text);

// Puts each setting into `options` from the first place that gives it.
void takeTrackerSettings(TrackerOptions& options, const TrackerSettingTexts& commandLine,
                         const TrackerSettingTexts& environment, const TrackerSettingTexts& configFile);

// TRACKER_SOURCE, TRACKER_OSC, TRACKER_LISTEN, TRACKER_HTTP,
// TRACKER_ORIENTATION and TRACKER_FPS as they are now; an empty variable
// counts as unset, as it always has, and so does an orientation that is none
// of the names or a rate that is no rate, each with one warning.
TrackerSettingTexts environmentSettings();
