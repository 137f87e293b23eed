// trackerLimits: the largest value each of the tracker's settings can take,
// the one statement of them for the keys, the OSC control messages and the
// kept colour. Every setting starts at 0.
// Layer: the tracker's core (src/core/).
#pragma once

// The hue scale runs to 179; the keys step the hue and its half-width up to 180.
constexpr int trackerHueLimit = 180;
// The hue scale's values, 0..179, as a circle: with the hue wrap, 179 is next to 0.
constexpr int trackerHueCircle = 180;
// A click sets saturation and brightness up to a byte's maximum.
constexpr int trackerByteLimit = 255;
// The keys step saturation and brightness, and their half-widths, up to 100;
// a half-width set any other way stays within it too.
constexpr int trackerWidthLimit = 100;
