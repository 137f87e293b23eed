// ofCameraAutoModes: the light's automatic modes and their values (see
// ofCameraAutoModes.h). Layer: video.
#include "ofCameraAutoModes.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace {
// Turns a camera's list of controls into the values that switch its automatic modes off or on,
// without changing the list. One table drives both directions: valuesFor looks up each mode's
// control, sorts the mode into present or missing, and adds its value. Locking also adds the
// current values of the settings that the mode governs.
struct AutoMode {
    const char* name;
    std::uint32_t id;
    // The settings it governs, those a camera may have.
    std::array<std::uint32_t, 3> governed;
};

// The row order is the order of the names and values handed back. A 0 fills an unused slot, which
// valuesFor skips.
const AutoMode autoModes[] = {
    {"auto exposure", V4L2_CID_EXPOSURE_AUTO, {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE, 0}},
    {"auto white balance",
     V4L2_CID_AUTO_WHITE_BALANCE,
     {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_RED_BALANCE, V4L2_CID_BLUE_BALANCE}},
    {"auto gain", V4L2_CID_AUTOGAIN, {V4L2_CID_GAIN, 0, 0}},
};

// The pointer refers into `controls`, so it holds only while that vector is unchanged.
const ofCameraControl* find(const std::vector<ofCameraControl>& controls, std::uint32_t id) {
    auto found = std::find_if(controls.begin(), controls.end(), [id](const auto& c) { return c.id == id; });
    return found == controls.end() ? nullptr : &*found;
}

// A boolean mode is on at 1; auto exposure is a menu of modes.
std::int32_t manualValue(const ofCameraControl& mode) {
    return mode.id == V4L2_CID_EXPOSURE_AUTO ? V4L2_EXPOSURE_MANUAL : 0;
}

std::optional<std::int32_t> automaticValue(const ofCameraControl& mode) {
    if (mode.id != V4L2_CID_EXPOSURE_AUTO) return mode.accepts(1) ? std::optional<std::int32_t>(1) : std::nullopt;
    // The camera's own default wins unless it is manual. With default 1 (manual) and menu items 1
    // and 3, this test fails and the loop returns 3, aperture priority.
    if (mode.defaultValue != V4L2_EXPOSURE_MANUAL && mode.accepts(mode.defaultValue)) return mode.defaultValue;
    for (std::int32_t value : {V4L2_EXPOSURE_APERTURE_PRIORITY, V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_SHUTTER_PRIORITY})
        if (mode.accepts(value)) return value;
    return std::nullopt;
}

ofCameraAutoModes valuesFor(const std::vector<ofCameraControl>& controls, bool lock) {
    ofCameraAutoModes modes;
    for (const AutoMode& autoMode : autoModes) {
        const ofCameraControl* mode = find(controls, autoMode.id);
        const std::optional<std::int32_t> automatic = mode ? automaticValue(*mode) : std::nullopt;
        // The null test comes first because the later ones dereference `mode`. Locking and
        // unlocking share this test, so a mode that could not be given back is never locked.
        if (!mode || !mode->isKept() || !mode->accepts(manualValue(*mode)) || !automatic) {
            modes.missing.push_back(autoMode.name);
            continue;
        }
        modes.present.push_back(autoMode.name);
        modes.values.emplace_back(*mode, lock ? manualValue(*mode) : *automatic);
        if (!lock) continue;
        for (std::uint32_t id : autoMode.governed) {
            const ofCameraControl* governed = id != 0 ? find(controls, id) : nullptr;
            // A setting that is inactive now still passes isKept, and has to: its mode is probably
            // still automatic at this point.
            if (governed && governed->isKept()) modes.values.emplace_back(*governed, governed->value);
        }
    }
    return modes;
}
} // namespace

ofCameraAutoModes ofCameraLockValues(const std::vector<ofCameraControl>& controls) { return valuesFor(controls, true); }

ofCameraAutoModes ofCameraUnlockValues(const std::vector<ofCameraControl>& controls) {
    return valuesFor(controls, false);
}

std::string ofCameraListedNames(const std::vector<std::string>& names, const char* conjunction) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); i++) {
        // With three names, i = 1 adds a comma and i = 2 the conjunction; with two, i = 1 is
        // already the last.
        if (i > 0) text += i + 1 == names.size() ? std::string(" ") + conjunction + " " : ", ";
        text += names[i];
    }
    return text;
}
