// ofYccBoxConverter: a decoded JPEG's Y'CbCr planes (chroma halved across,
// and down too or not: 4:2:0 or 4:2:2) to packed RGB24 shrunk by whole
// factors, in one pass over the planes.
// Layer: video.
//
// Algorithm: each output pixel is the rounded mean of the box of fx x fy
// picture pixels (fx 2 or 4, so a box holds whole chroma samples; fy 1 to
// 4), each pixel first given what libjpeg's full decode gives it: chroma
// brought to full size by libjpeg's smooth ("fancy") upsampling (3:1
// triangle weights, edges repeated), then libjpeg's integer Y'CbCr to RGB,
// clamped to 0..255. The means round as cv::resize(INTER_AREA) rounds, so
// the output is byte for byte libjpeg's RGB picture shrunk by OpenCV. The
// pass runs on 16 chroma samples (32 pixels) at a time in 16-bit AVX2 lanes,
// chosen at run time, or on arm64 on 8 boxes at a time in NEON's; the last
// boxes of a row go through the plain form.
// Cost: see `make bench` (capture MJPEG). Allocates its row sums once per
// picture width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct ofYccPlanes {
    const std::uint8_t* luma = nullptr; // width x height
    std::size_t lumaStride = 0;
    const std::uint8_t* blue = nullptr; // Cb, width / 2 across
    const std::uint8_t* red = nullptr;  // Cr, the same size as Cb
    std::size_t chromaStride = 0;
    int width = 0, height = 0;
    bool chromaHalfHeight = false; // 4:2:0 (height / 2 rounded up chroma rows), else 4:2:2
};

class ofYccBoxConverter {
public:
    // Whether this processor and these sizes can go this way: AVX2 or arm64, and the
    // picture exactly fx x fy times the output with fx 2 or 4 and fy 1 to 4,
    // and more than 4 pixels across.
    static bool handles(int width, int height, int outputWidth, int outputHeight);

    // Converts into `rgb`, packed rows. Only call when handles() is true for
    // the same sizes.
    void convert(const ofYccPlanes& planes, std::uint8_t* rgb, int outputWidth, int outputHeight);

private:
    // Per picture row of a box: the vertical chroma sums (3 x nearer row +
    // farther row) of Cb, then of Cr, each with its edge value repeated once
    // on either side.
    std::vector<std::int16_t> columnSums_;
};
