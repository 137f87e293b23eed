// HsvColors: RGB colours that the tracker's conversion maps to a given
// (hue, saturation, brightness), found by converting the whole RGB cube once.
#pragma once

#include <array>
#include <optional>

// The first RGB triple whose 8-bit HSV conversion is exactly (h, s, v), if any.
std::optional<std::array<unsigned char, 3>> rgbForHsv(int h, int s, int v);
