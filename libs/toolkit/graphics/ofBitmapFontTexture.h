// ofBitmapFontTexture: the renderer half of ofDrawBitmapString. All 256
// glyphs of ofBitmapFont sit in one alpha texture (16 x 16 cells of 8 x 14
// texels), made at the first draw in the current GL context; each character
// is one textured quad, and the alpha test keeps exactly the glyph's pixels,
// painted in the current colour. Drawn at the same places as one GL point
// per glyph pixel would be, at a fraction of the cost on a software GL
// (about 130 quads for the tracker's six lines instead of ~2000 points).
// Needs a current GL context; restores the GL state it changes.
// Layer: graphics.
#pragma once

#include <string>

// Draws `text` with the top-left corner of its first cell at (left, top),
// a line break starting the next line 14 pixels lower at `left`.
void ofBitmapFontDrawText(const std::string& text, float left, float top);
