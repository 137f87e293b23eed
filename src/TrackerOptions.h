// TrackerOptions: how one run of the tracker is set up, gathered from the
// command line, the environment and the config file (an option wins over its
// environment variable, which wins over the file).
// Layer: the tracker (src/).
#pragma once

#include <optional>
#include <string>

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
    // No window, no X connection, no OpenGL (--headless).
    bool headless = false;
    // Start with the built-in colour, not the one kept for the source (--defaults).
    bool useDefaults = false;
};

// The text settings as one place gives them (the command line, the
// environment or the config file); unset where that place says nothing.
struct TrackerSettingTexts {
    std::optional<std::string> source;
    std::optional<std::string> osc;
    std::optional<std::string> listen;
};

// Puts each text setting into `options` from the first place that gives it.
void takeTrackerSettings(TrackerOptions& options, const TrackerSettingTexts& commandLine,
                         const TrackerSettingTexts& environment, const TrackerSettingTexts& configFile);

// TRACKER_SOURCE, TRACKER_OSC and TRACKER_LISTEN as they are now; an empty
// variable counts as unset, as it always has.
TrackerSettingTexts environmentSettings();
