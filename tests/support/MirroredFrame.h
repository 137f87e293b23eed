// MirroredFrame: a camera frame built in the coordinates of the mirrored
// picture (what the tracker shows and indexes), so tests need not undo the
// flip themselves. Packed RGB, 3 bytes a pixel.
#pragma once

#include <array>
#include <vector>

using Rgb = std::array<unsigned char, 3>;

class MirroredFrame {
public:
    MirroredFrame(int width, int height, Rgb fill = {0, 0, 0});
    // Sets pixel (x, y) of the picture as the tracker shows it.
    void set(int x, int y, Rgb color);
    void fillRect(int x, int y, int w, int h, Rgb color);
    // The camera's frame: the same picture, not yet mirrored.
    const std::vector<unsigned char>& cameraBytes() const { return bytes_; }

private:
    int width_;
    std::vector<unsigned char> bytes_;
};
