// ofCameraSettingsStore: a camera's settings kept in the preferences, one
// entry per camera and input, "ofVideoSettings-<card>-<input>", holding one
// "name=value" line per kept control (ofCameraControl::isKept). Names are
// escaped like the preferences file, so any name survives.
// Layer: video.
//
// The preferences are handed in, so the application decides where they live.
// Nothing is logged here: what was skipped is handed back to the caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ofCameraControl.h"
#include "ofPreferences.h"

class ofCameraSettingsStore {
public:
    explicit ofCameraSettingsStore(ofPreferences preferences);

    static std::string keyFor(const std::string& card, const std::string& input);
    // The stored text under `key`, if any.
    std::optional<std::string> load(const std::string& key);
    // Stores the values of the kept controls under `key`.
    bool save(const std::string& key, const std::vector<ofCameraControl>& controls);

    struct Parsed {
        // The stored values that fit the camera, in the stored order.
        ofCameraControlValues values;
        // Why each other line was skipped, one phrase per line, in order.
        std::vector<std::string> skipped;
    };
    // The stored values that fit the camera's `controls`. A line that cannot
    // be read, names a control the camera no longer has (or one that is not
    // kept), or holds a value the control does not accept now is skipped.
    static Parsed parse(const std::string& text, const std::vector<ofCameraControl>& controls);

private:
    static std::string serialise(const std::vector<ofCameraControl>& controls);

    ofPreferences preferences_;
};
