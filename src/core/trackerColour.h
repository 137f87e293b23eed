// TrackerColour: the colour the tracker looks for (the target hue,
// saturation and brightness) and the half-widths of the window around it,
// and whether the hue window wraps around, as one value: the keys, a click,
// the OSC control messages, the kept colour and the OSC report all pass it
// or a setting of it. trackerSettingAccepts is the one check of a setting's
// range.
// Layer: the tracker's core (src/core/).
#pragma once

#include <array>

#include "trackerLimits.h"

// The six settings, in the order they are shown, kept and sent.
enum class TrackerSetting { targetHue, targetSat, targetBri, hueWidth, satWidth, briWidth };
constexpr std::array<TrackerSetting, 6> trackerSettings{TrackerSetting::targetHue, TrackerSetting::targetSat,
                                                        TrackerSetting::targetBri, TrackerSetting::hueWidth,
                                                        TrackerSetting::satWidth,  TrackerSetting::briWidth};
// The target's settings and the half-widths', each hue, saturation, brightness:
// what a click or /colortracker/set/target sets, and /colortracker/set/widths.
using TrackerSettingTriple = std::array<TrackerSetting, 3>;
constexpr TrackerSettingTriple trackerTargetSettings{TrackerSetting::targetHue, TrackerSetting::targetSat,
                                                     TrackerSetting::targetBri};
constexpr TrackerSettingTriple trackerWidthSettings{TrackerSetting::hueWidth, TrackerSetting::satWidth,
                                                    TrackerSetting::briWidth};

// Pure green, the value a click on a fully saturated bright green pixel
// gives, and half-widths of 5: green is the colour furthest from skin tones
// and from the hue scale's wrap-around at red, so a green marker is tracked
// before the first click; the demo clip has one.
struct TrackerColour {
    int targetHue = 60;
    int targetSat = 255;
    int targetBri = 255;
    int hueWidth = 5;
    int satWidth = 5;
    int briWidth = 5;
    // The hue window wraps around the hue circle (179 is next to 0), so that
    // a red whose hues lie on both sides of 0 is tracked whole: target 2 with
    // half-width 5 passes hues 0 to 7 and 177 to 179. Off, the window is the
    // plain interval, clamped at 0. Not one of the settings: no key steps it.
    bool hueWrap = false;

    int& operator[](TrackerSetting setting);
    int operator[](TrackerSetting setting) const { return const_cast<TrackerColour&>(*this)[setting]; }
    bool operator==(const TrackerColour& other) const;
    bool operator!=(const TrackerColour& other) const { return !(*this == other); }
};

// The largest value a setting can hold (a click, a control message or the
// kept colour may set it up to there); every setting starts at 0.
int trackerSettingLimit(TrackerSetting setting);
// The largest value the keys step a setting up to: saturation and brightness
// stop at 100, below what a click can set.
int trackerKeyLimit(TrackerSetting setting);
// `value` lies within 0 and the setting's limit.
bool trackerSettingAccepts(TrackerSetting setting, int value);
