// ofBitmapFont: the toolkit's built-in fixed-width bitmap font, the X11
// misc-fixed 8x13 font (public domain) in 8x14 cells: 11 rows above the
// baseline, 3 below (the last row is always empty). Codes 0..255 follow
// ISO 8859-1; codes without a glyph are blank. This is the CPU side of
// ofDrawBitmapString, also used by tests to predict what the screen shows.
// Layer: graphics.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int ofBitmapFontCellWidth = 8;
constexpr int ofBitmapFontCellHeight = 14;
// Rows of the cell above the baseline.
constexpr int ofBitmapFontAscent = 11;

// True when the glyph of `code` paints the pixel at `column` (0..7, from the
// left) and `rowFromCellTop` (0..13); false outside the cell.
bool ofBitmapFontPixel(unsigned char code, int column, int rowFromCellTop);

// The text as one line of cells: a mask of (8 * text.size()) x 14 bytes, row
// after row from the top, 255 where a glyph pixel is painted, else 0.
// ofDrawBitmapString(text, x, y) paints exactly these pixels with the mask's
// top-left corner at (x, y - 11) (for text without line breaks).
std::vector<uint8_t> ofBitmapFontMask(const std::string& text);
