// ofV4l2FrameConverter: turns one camera frame (RGB24, YUYV or MJPEG, rows
// `bytesPerLine` apart) into packed RGB24 of the output size, scaling the
// whole picture (INTER_AREA when shrinking, INTER_LINEAR when growing).
// Layer: video.
//
// YUYV shrunk by 2 or 4 across and 1 to 4 down goes through
// ofYuyvBoxConverter (box means, one pass), other sizes through OpenCV.
// MJPEG goes through ofJpegDecoder, which gives what OpenCV's imdecode and
// resize give; the size comes from each frame's header. A JPEG cut short,
// or larger than the agreed frame size, counts as corrupt.
// Working images are allocated with the first frame and reused; per frame
// only libjpeg allocates its own memory. The output is written only
// when the whole frame could be read, so a corrupt frame leaves it as it was.
// Cost per frame against OpenCV's calls: see `make bench` (capture ratios).
#pragma once

#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>

#include "ofJpegDecoder.h"

class ofV4l2FrameConverter {
public:
    // The V4L2 pixel formats (fourcc) that can be converted, in order of
    // preference: no conversion, cheap conversion, decoding.
    static constexpr std::uint32_t supportedFormats[] = {V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG,
                                                         V4L2_PIX_FMT_JPEG};

    // False for an unsupported format, an empty size, or rows shorter than
    // the width. `bytesPerLine` 0 means rows without padding.
    bool configure(std::uint32_t pixelFormat, int width, int height, std::size_t bytesPerLine, int outputWidth,
                   int outputHeight);

    // Bytes a complete frame has; 0 for compressed formats, whose length varies.
    std::size_t frameBytes() const;

    // Whether a compressed frame's header tells of a picture wider or
    // higher than the agreed size (the camera changed its size, or the
    // header is damaged); false for uncompressed formats and unreadable headers.
    bool isLargerThanAgreed(const unsigned char* frame, std::size_t bytesUsed) const;

    // Converts `bytesUsed` bytes of frame into `rgb` (outputWidth x
    // outputHeight x 3 bytes); false, with `rgb` untouched, for a frame that
    // is too short or does not decode.
    bool convert(const unsigned char* frame, std::size_t bytesUsed, unsigned char* rgb);

private:
    // Whether frames of this pixel format can be converted (one of supportedFormats).
    static bool isSupported(std::uint32_t pixelFormat);
    // Converts `picture` with the cvtColor `code` (or copies it, code < 0)
    // into `output`, scaling when the sizes differ.
    void deliver(const cv::Mat& picture, int code, cv::Mat& output);

    std::uint32_t pixelFormat_ = 0;
    int width_ = 0, height_ = 0;
    std::size_t bytesPerLine_ = 0;
    int outputWidth_ = 0, outputHeight_ = 0;
    cv::Mat converted_; // RGB before scaling
    ofJpegDecoder jpegDecoder_;
};
