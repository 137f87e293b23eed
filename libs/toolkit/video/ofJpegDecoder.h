// ofJpegDecoder: a whole JPEG (a camera's MJPEG frame) straight to packed
// RGB24 of a given size, through libjpeg-turbo.
// Layer: video. Depends on: libjpeg-turbo, OpenCV (resize).
//
// The decoder scales while it decodes: its reduced inverse DCTs give the
// picture at 1/2, 1/4 or 1/8 of its size for a fraction of a full decode
// (OpenCV's reduced reads do the same), and the smallest that still covers
// the output is taken. A reduced DCT is a slightly smoother low-pass than a
// box mean: against a full decode shrunk with INTER_AREA, sharp edges differ
// by up to ~25, the mean by under 1 (over 40 dB PSNR on photographs). When that lands on
// the output size the rows go straight into the output; otherwise into a
// working picture, shrunk (INTER_AREA) or grown (INTER_LINEAR) by OpenCV.
// One decoder object serves every frame; its working picture is kept while
// the sizes stay; libjpeg itself allocates its per-picture memory per frame.
// Warnings of the library (a damaged stream it can still read) are not
// printed; errors make decode() return false with the output untouched, or
// partly written when the damage lies past the first rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

class ofJpegDecoder {
public:
    ofJpegDecoder();
    ~ofJpegDecoder();
    ofJpegDecoder(const ofJpegDecoder&) = delete;
    ofJpegDecoder& operator=(const ofJpegDecoder&) = delete;

    // Decodes `size` bytes into `rgb` (outputWidth x outputHeight x 3 bytes,
    // rows packed). False when the data is no JPEG the library can read.
    bool decode(const std::uint8_t* data, std::size_t size, std::uint8_t* rgb, int outputWidth, int outputHeight);

private:
    struct Library;
    std::unique_ptr<Library> library; // created at the first decode
    cv::Mat scaled;                   // the decoder's picture when it is not the output size
};
