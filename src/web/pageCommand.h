// pageCommand: the commands the page sends, each a small JSON object in the
// body of a POST to /command, decoded and checked for their form here; the
// tracker's own rules (ranges, bounds) are applied when they are carried out.
// Layer: the tracker's page (src/web/). Needs nlohmann-json.
//
//   {"set": "hueWidth", "value": 12}    one of the six settings (named by
//                                       pageSettingName), as a slider sets it
//   {"step": "targetSat", "by": -1}     one step down (-1) or up (1) within the
//                                       setting's range (the slider's; the keys
//                                       stop saturation and brightness at 100)
//   {"view": 2}                         as the keys 1 to 4
//   {"pick": [x, y]}                    pixel (x, y) of the shown picture, as a click
//   {"keep": true}                      as Enter
//   {"hold": true}                      freezes the page's picture (false: live again)
//   {"camera": 9963776, "value": 128}   a camera control, by its id
//   {"saveCamera": true}                stores the camera's settings, as the dialog's Enter
// Numbers must be whole and within 32 bits; a body that is no JSON object,
// names no known command, has more keys than its command takes or values of
// the wrong type is refused with the reason.
// Cost: one parse of at most the server's body limit (4 KB).
#pragma once

#include <cstdint>
#include <string>

#include "ofResult.h"
#include "trackerColour.h"

struct PageCommand {
    enum class Kind { set, step, view, pick, keep, hold, camera, saveCamera };
    Kind kind = Kind::keep;
    TrackerSetting setting = TrackerSetting::targetHue; // set, step
    // set: the value; step: -1 or 1; view: the view; hold: 0 or 1; camera: the value.
    std::int32_t value = 0;
    std::int32_t x = 0, y = 0;   // pick
    std::uint32_t control = 0;   // camera

    bool operator==(const PageCommand& other) const {
        return kind == other.kind && setting == other.setting && value == other.value && x == other.x &&
               y == other.y && control == other.control;
    }
};

ofResult<PageCommand> decodePageCommand(const std::string& body);

// A setting's name in the commands and in the page's state: "targetHue",
// "targetSat", "targetBri", "hueWidth", "satWidth", "briWidth".
const char* pageSettingName(TrackerSetting setting);
