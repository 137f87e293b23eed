// keptColour: the target colour, its three half-widths and the hue wrap,
// kept for one frame source when the user presses Enter, and put back at
// every start with that source.
// Layer: the tracker's core (src/core/).
//
// Kept in the preferences beside the camera settings, one entry per source
// (a camera by its name, a file by its absolute path), key and value:
//   colortracker-colour-<source>
//   hue=60 saturation=255 brightness=255 hue-width=5 saturation-width=5 brightness-width=5 hue-wrap=0
// written as safely as every preference (ofPreferences::set: the whole file
// replaced atomically). An entry that cannot be read, or holds a value
// outside what the window can reach (hue and its half-width 0..180,
// saturation and brightness 0..255, their half-widths 0..100, hue-wrap 0 or
// 1), gives one warning and is not used; the entry stays in the file until
// the next Enter replaces it. An entry kept before the hue wrap was known
// ends after brightness-width, and is read with the wrap off.
#pragma once

#include <optional>
#include <string>

#include "ofPreferences.h"
#include "trackerColour.h"

// The preferences' key of the colour kept for `source`.
std::string keptColourKey(const std::string& source);
// The entry's text for `colour`.
std::string describeKeptColour(const TrackerColour& colour);

// Keeps `colour` for `source` and logs one line saying so ("kept hue 60, ...
// for <source>"), or one error line when it could not be written. False
// without a source name (a camera that has not opened) or when not written.
bool keepColour(ofPreferences& preferences, const std::string& source, const TrackerColour& colour);

// The colour kept for `source`; nothing when none was kept (silently), or
// when the entry cannot be used (one warning).
std::optional<TrackerColour> loadKeptColour(ofPreferences& preferences, const std::string& source);
