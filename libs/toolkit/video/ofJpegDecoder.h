// ofJpegDecoder: one whole JPEG (a camera's MJPEG frame) to packed RGB24 of
// a given size, through libjpeg-turbo.
// Layer: video.
//
// The output is what OpenCV gives for the same job, imdecode then
// resize(INTER_AREA) (INTER_LINEAR when growing): libjpeg's accurate
// integer inverse DCT and smooth chroma upsampling at full size, then
// OpenCV's resize. Two ways there:
// - Y'CbCr 4:2:0 or 4:2:2 shrunk by whole factors (ofYccBoxConverter::handles):
//   libjpeg stops after the inverse DCT and hands over its planes, and
//   ofYccBoxConverter upsamples, converts and takes box means in one pass,
//   byte for byte what the full RGB picture and resize give. This skips
//   writing and reading back a full-size RGB picture and decodes in about
//   half of OpenCV's time.
// - Anything else: libjpeg's RGB rows into a full-size picture, which the
//   caller scales.
// One decoder object serves every frame; its planes and working picture
// are kept while the sizes stay; libjpeg allocates its per-picture memory
// per frame. Warnings of the library (a damaged stream it can still read)
// are not printed; errors make decode() fail with the output untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "ofYccBoxConverter.h"

class ofJpegDecoder {
public:
    ofJpegDecoder();
    ~ofJpegDecoder();
    ofJpegDecoder(const ofJpegDecoder&) = delete;
    ofJpegDecoder& operator=(const ofJpegDecoder&) = delete;

    // Where the picture went: two kinds of success the caller handles
    // differently, or a failure, which needs no reason (the caller only
    // drops the frame, with its own).
    enum class Result {
        failed,         // no JPEG the library can read, or larger than allowed
        intoOutput,     // the output holds the picture at its size
        intoFullPicture // fullPicture() holds it at full size, RGB
    };

    // Decodes `size` bytes for an output of outputWidth x outputHeight x 3
    // bytes at `rgb` (rows packed). A picture larger than maxWidth x
    // maxHeight fails. The output is written only with intoOutput.
    Result decode(const std::uint8_t* data, std::size_t size, int maxWidth, int maxHeight, std::uint8_t* rgb,
                  int outputWidth, int outputHeight);

    const cv::Mat& fullPicture() const { return picture_; }

private:
    struct Library;
    std::unique_ptr<Library> library_;          // created at the first decode
    std::vector<std::uint8_t> planes_[3];       // Y, Cb, Cr on the box way
    std::vector<std::uint8_t*> rowPointers_[3]; // their rows, for libjpeg
    ofYccBoxConverter boxConverter_;
    cv::Mat picture_; // full-size RGB on the general way
};
