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
    // Whether the hue window wraps around (--hue-wrap, config key hue-wrap).
    std::optional<bool> hueWrap;
    // One of trackerOrientationNames (TRACKER_ORIENTATION, --orientation).
    std::optional<std::string> orientation;
};

// Puts each setting into `options` from the first place that gives it.
void takeTrackerSettings(TrackerOptions& options, const TrackerSettingTexts& commandLine,
                         const TrackerSettingTexts& environment, const TrackerSettingTexts& configFile);

// TRACKER_SOURCE, TRACKER_OSC, TRACKER_LISTEN and TRACKER_ORIENTATION as
// they are now; an empty variable counts as unset, as it always has, and so
// does an orientation that is none of the names, with one warning.
TrackerSettingTexts environmentSettings();
