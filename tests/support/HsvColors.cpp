// HsvColors: see HsvColors.h. Building the table converts 16.7 million
// pixels once per test process (about 0.1 s).
#include "HsvColors.h"

#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {
const std::vector<int32_t>& hsvTable() {
    static const std::vector<int32_t> table = [] {
        // One slot for each triple, at (h * 256 + s) * 256 + v; -1 marks a triple that no RGB
        // colour converts to.
        std::vector<int32_t> rgbOf(180 * 256 * 256, -1);
        // 4096 * 4096 is 2^24, one pixel for each RGB value, stored without gaps, so pixel `rgb`
        // starts at byte 3 * rgb.
        cv::Mat cube(4096, 4096, CV_8UC3), hsv;
        for (int rgb = 0; rgb < (1 << 24); rgb++) {
            auto* p = cube.ptr<unsigned char>() + 3 * rgb;
            p[0] = rgb >> 16;
            p[1] = (rgb >> 8) & 255;
            p[2] = rgb & 255;
        }
        cv::cvtColor(cube, hsv, cv::COLOR_RGB2HSV);
        const unsigned char* q = hsv.ptr<unsigned char>();
        // Counts down so that the smallest RGB value is written last and wins where several share
        // a triple.
        for (int rgb = (1 << 24) - 1; rgb >= 0; rgb--) {
            rgbOf[(q[3 * rgb] * 256 + q[3 * rgb + 1]) * 256 + q[3 * rgb + 2]] = rgb;
        }
        return rgbOf;
    }();
    return table;
}
} // namespace

std::optional<std::array<unsigned char, 3>> rgbForHsv(int h, int s, int v) {
    // Without this check a bad value could hit another triple's slot: (0, 256, 0) has the index of
    // (1, 0, 0), 65536.
    if (h < 0 || h >= 180 || s < 0 || s > 255 || v < 0 || v > 255) return std::nullopt;
    int32_t rgb = hsvTable()[(h * 256 + s) * 256 + v];
    if (rgb < 0) return std::nullopt;
    return std::array<unsigned char, 3>{static_cast<unsigned char>(rgb >> 16),
                                        static_cast<unsigned char>((rgb >> 8) & 255),
                                        static_cast<unsigned char>(rgb & 255)};
}
