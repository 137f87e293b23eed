// TrackerOptions: how one run of the tracker is set up, gathered from the
// command line, the environment and the config file (an option wins over its
// environment variable, which wins over the file).
// Layer: the tracker (src/).
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TrackerOptions {
    // The frame source (TRACKER_SOURCE, --source): empty for the first camera.
    std::string source;
    // The OSC destinations (TRACKER_OSC, --osc): empty sends nothing.
    std::string osc;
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
};

// The text settings as one place gives them (the command line, the
// environment or the config file); unset where that place says nothing.
struct TrackerSettingTexts {
    std::optional<std::string> source;
    std::optional<std::string> osc;
    std::optional<std::string> listen;
    std::optional<std::string> http;
};

// Puts each text setting into `options` from the first place that gives it.
void takeTrackerSettings(TrackerOptions& options, const TrackerSettingTexts& commandLine,
                         const TrackerSettingTexts& environment, const TrackerSettingTexts& configFile);

// TRACKER_SOURCE, TRACKER_OSC, TRACKER_LISTEN and TRACKER_HTTP as they are now; an empty
// variable counts as unset, as it always has.
TrackerSettingTexts environmentSettings();

// The entries of a list of OSC destinations: split at commas, blanks around
// each entry removed. Empty text has no entries.
std::vector<std::string> oscListEntries(const std::string& list);
// Why a list of OSC destinations cannot be used (the first entry that does
// not parse, the reason and the accepted forms); empty when it can. Names
// are not resolved here.
std::string oscListProblem(const std::string& list);
// The same for the address of the control input or the page ([HOST:]PORT).
std::string listenProblem(const std::string& address);
