// TrackerColour: the settings by name and their ranges (see trackerColour.h).
// Layer: the tracker's core (src/core/).
#include "trackerColour.h"

int& TrackerColour::operator[](TrackerSetting setting) {
    switch (setting) {
    case TrackerSetting::targetHue: return targetHue;
    case TrackerSetting::targetSat: return targetSat;
    case TrackerSetting::targetBri: return targetBri;
    case TrackerSetting::hueWidth: return hueWidth;
    case TrackerSetting::satWidth: return satWidth;
    case TrackerSetting::briWidth: break;
    }
    // briWidth leaves the switch by break, so the function ends in a return on every path; a value
    // outside the enumeration would end up here as well.
    return briWidth;
}

bool TrackerColour::operator==(const TrackerColour& other) const {
    for (TrackerSetting setting : trackerSettings)
        if ((*this)[setting] != other[setting]) return false;
    // trackerSettings does not contain hueWrap, so the loop above never compares it.
    return hueWrap == other.hueWrap;
}

namespace {
bool isHue(TrackerSetting setting) {
    return setting == TrackerSetting::targetHue || setting == TrackerSetting::hueWidth;
}
} // namespace

int trackerSettingLimit(TrackerSetting setting) {
    if (isHue(setting)) return trackerHueLimit;
    // The hue settings have already returned, so what falls through is satWidth and briWidth:
    // targetSat may reach 255, satWidth 100.
    if (setting == TrackerSetting::targetSat || setting == TrackerSetting::targetBri) return trackerByteLimit;
    return trackerWidthLimit;
}

int trackerKeyLimit(TrackerSetting setting) { return isHue(setting) ? trackerHueLimit : trackerWidthLimit; }

// Both ends count as accepted: for targetHue 0 and 180 pass, -1 and 181 do not.
bool trackerSettingAccepts(TrackerSetting setting, int value) {
    return value >= 0 && value <= trackerSettingLimit(setting);
}
