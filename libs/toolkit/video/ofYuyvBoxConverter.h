// ofYuyvBoxConverter: a YUYV (4:2:2) camera picture to packed RGB24 shrunk
// by whole factors, in one pass over the source rows.
// Layer: video.
//
// Algorithm: each output pixel is the rounded mean of the box of fx x fy
// source pixels (fx 2 or 4, so a box holds whole Y0 U Y1 V pairs; fy 1 to
// 4), each source pixel converted and clamped to 0..255 first, as
// cv::cvtColor(COLOR_YUV2RGB_YUYV) then resize(INTER_AREA) give it. The
// conversion runs on 16 source pixels at a time in 16-bit lanes with 5
// fraction bits (BT.601 studio range, OpenCV's coefficients), so results
// differ from OpenCV's by rounding only. AVX2, chosen at run time, or NEON
// on arm64, both giving the same bytes; without either the caller keeps
// OpenCV's cvtColor and resize.
// Cost: see `make bench` (capture YUYV). Allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

class ofYuyvBoxConverter {
public:
    // Whether this processor and these sizes can go this way: AVX2 or arm64, and the
    // source exactly fx x fy times the output with fx 2 or 4 and fy 1 to 4.
    static bool handles(int width, int height, int outputWidth, int outputHeight);

    // Converts; rows of the source are `stride` bytes apart, the output is
    // packed. Only call when handles() is true for the same sizes.
    static void convert(const std::uint8_t* yuyv, std::size_t stride, int width, int height, std::uint8_t* rgb,
                        int outputWidth, int outputHeight);
};
