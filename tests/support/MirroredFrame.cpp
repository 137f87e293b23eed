// MirroredFrame: see MirroredFrame.h.
#include "MirroredFrame.h"

#include <cstddef>

MirroredFrame::MirroredFrame(int width, int height, Rgb fill)
    : width_(width), bytes_(static_cast<std::size_t>(width) * height * 3) {
    fillRect(0, 0, width, height, fill);
}

void MirroredFrame::set(int x, int y, Rgb color) {
    // Picture column x is camera column width - 1 - x: in a row 4 wide, x = 0 lands in pixel 3,
    // byte 9. Nothing checks the range, so callers must stay inside the picture.
    std::size_t offset = (static_cast<std::size_t>(y) * width_ + (width_ - 1 - x)) * 3;
    for (int c = 0; c < 3; c++) bytes_[offset + c] = color[c];
}

void MirroredFrame::fillRect(int x, int y, int w, int h, Rgb color) {
    for (int row = y; row < y + h; row++)
        for (int column = x; column < x + w; column++) set(column, row, color);
}
