// ofV4l2FrameConverter: the per-format paths from a camera buffer to RGB24
// (see ofV4l2FrameConverter.h).
// Layer: video.
#include "ofV4l2FrameConverter.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <iterator>

#include <opencv2/imgproc.hpp>

#include "ofFrameScaling.h"
#include "ofImageHeader.h"
#include "ofYuyvBoxConverter.h"

namespace {
const int copyOnly = -1;

int bytesPerPixel(std::uint32_t pixelFormat) {
    switch (pixelFormat) {
    case V4L2_PIX_FMT_RGB24: return 3;
    case V4L2_PIX_FMT_YUYV: return 2;
    default: return 0; // compressed
    }
}

// Whether the data is a whole JPEG: start marker, a frame header of a
// picture before the first scan, and the end marker after it (padding may
// follow). Entropy-coded data never holds the byte pair FF D9, so a frame
// cut short in its scan has no end marker.
bool isWholeJpeg(const unsigned char* data, std::size_t size) {
    int width = 0, height = 0;
    std::size_t at = 0;
    if (!ofReadJpegHeader(data, size, width, height, at)) return false;
    for (std::size_t end = size - 1; end > at; --end)
        if (data[end - 1] == 0xFF && data[end] == 0xD9) return width > 0 && height > 0;
    return false;
}
} // namespace

bool ofV4l2FrameConverter::isSupported(std::uint32_t format) {
    return std::find(std::begin(supportedFormats), std::end(supportedFormats), format) != std::end(supportedFormats);
}

bool ofV4l2FrameConverter::configure(std::uint32_t format, int width, int height, std::size_t bytesPerLine,
                                     int outputWidth, int outputHeight) {
    if (!isSupported(format) || width <= 0 || height <= 0 || outputWidth <= 0 || outputHeight <= 0) return false;
    // YUYV comes in pairs of pixels sharing U and V; an odd width is no YUYV
    // picture, and OpenCV's conversion writes past its output on one.
    if (format == V4L2_PIX_FMT_YUYV && width % 2 != 0) return false;
    std::size_t packedRow = static_cast<std::size_t>(width) * bytesPerPixel(format);
    if (bytesPerLine == 0) bytesPerLine = packedRow;
    if (bytesPerLine < packedRow) return false;
    pixelFormat_ = format;
    width_ = width;
    height_ = height;
    bytesPerLine_ = bytesPerLine;
    outputWidth_ = outputWidth;
    outputHeight_ = outputHeight;
    return true;
}

std::size_t ofV4l2FrameConverter::frameBytes() const {
    int pixelBytes = bytesPerPixel(pixelFormat_);
    if (pixelBytes == 0) return 0;
    // The last row needs no padding after it.
    return bytesPerLine_ * (height_ - 1) + static_cast<std::size_t>(width_) * pixelBytes;
}

bool ofV4l2FrameConverter::isLargerThanAgreed(const unsigned char* frame, std::size_t bytesUsed) const {
    if (bytesPerPixel(pixelFormat_) != 0 || frame == nullptr) return false;
    int pictureWidth = 0, pictureHeight = 0;
    std::size_t at = 0;
    return ofReadJpegHeader(frame, bytesUsed, pictureWidth, pictureHeight, at) &&
           (pictureWidth > width_ || pictureHeight > height_);
}

bool ofV4l2FrameConverter::convert(const unsigned char* frame, std::size_t bytesUsed, unsigned char* rgb) {
    if (width_ == 0 || frame == nullptr || bytesUsed == 0 || bytesUsed < frameBytes()) return false;
    void* data = const_cast<unsigned char*>(frame); // only read through the headers below
    cv::Mat output(outputHeight_, outputWidth_, CV_8UC3, rgb);
    switch (pixelFormat_) {
    case V4L2_PIX_FMT_RGB24:
        deliver(cv::Mat(height_, width_, CV_8UC3, data, bytesPerLine_), copyOnly, output);
        return true;
    case V4L2_PIX_FMT_YUYV:
        if (ofYuyvBoxConverter::handles(width_, height_, outputWidth_, outputHeight_))
            ofYuyvBoxConverter::convert(frame, bytesPerLine_, width_, height_, rgb, outputWidth_, outputHeight_);
        else
            deliver(cv::Mat(height_, width_, CV_8UC2, data, bytesPerLine_), cv::COLOR_YUV2RGB_YUYV, output);
        return true;
    default: {
        // A picture larger than the agreed size is corrupt, and decoding it
        // could take seconds and gigabytes: the decoder refuses it from
        // libjpeg's own reading of the header.
        if (!isWholeJpeg(frame, bytesUsed)) return false;
        switch (jpegDecoder_.decode(frame, bytesUsed, width_, height_, rgb, outputWidth_, outputHeight_)) {
        case ofJpegDecoder::Result::failed: return false;
        case ofJpegDecoder::Result::intoOutput: return true;
        case ofJpegDecoder::Result::intoFullPicture: deliver(jpegDecoder_.fullPicture(), copyOnly, output); return true;
        }
        return false;
    }
    }
}

void ofV4l2FrameConverter::deliver(const cv::Mat& picture, int code, cv::Mat& output) {
    if (picture.size() == output.size()) {
        if (code == copyOnly) {
            picture.copyTo(output);
        } else {
            cv::cvtColor(picture, output, code);
        }
        return;
    }
    const cv::Mat* rgbPicture = &picture;
    if (code != copyOnly) {
        cv::cvtColor(picture, converted_, code);
        rgbPicture = &converted_;
    }
    cv::resize(*rgbPicture, output, output.size(), 0, 0, ofFrameInterpolation(picture.size(), output.size()));
}
