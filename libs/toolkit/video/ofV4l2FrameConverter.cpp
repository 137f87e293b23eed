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

bool ofV4l2FrameConverter::configure(std::uint32_t format, int width_, int height_, std::size_t bytesPerLine_,
                                     int outputWidth_, int outputHeight_) {
    if (!isSupported(format) || width_ <= 0 || height_ <= 0 || outputWidth_ <= 0 || outputHeight_ <= 0) return false;
    // YUYV comes in pairs of pixels sharing U and V; an odd width is no YUYV
    // picture, and OpenCV's conversion writes past its output on one.
    if (format == V4L2_PIX_FMT_YUYV && width_ % 2 != 0) return false;
    std::size_t packedRow = static_cast<std::size_t>(width_) * bytesPerPixel(format);
    if (bytesPerLine_ == 0) bytesPerLine_ = packedRow;
    if (bytesPerLine_ < packedRow) return false;
    pixelFormat = format;
    width = width_;
    height = height_;
    bytesPerLine = bytesPerLine_;
    outputWidth = outputWidth_;
    outputHeight = outputHeight_;
    return true;
}

std::size_t ofV4l2FrameConverter::frameBytes() const {
    int pixelBytes = bytesPerPixel(pixelFormat);
    if (pixelBytes == 0) return 0;
    // The last row needs no padding after it.
    return bytesPerLine * (height - 1) + static_cast<std::size_t>(width) * pixelBytes;
}

bool ofV4l2FrameConverter::isLargerThanAgreed(const unsigned char* frame, std::size_t bytesUsed) const {
    if (bytesPerPixel(pixelFormat) != 0 || frame == nullptr) return false;
    int pictureWidth = 0, pictureHeight = 0;
    std::size_t at = 0;
    return ofReadJpegHeader(frame, bytesUsed, pictureWidth, pictureHeight, at) &&
           (pictureWidth > width || pictureHeight > height);
}

bool ofV4l2FrameConverter::convert(const unsigned char* frame, std::size_t bytesUsed, unsigned char* rgb) {
    if (width == 0 || frame == nullptr || bytesUsed == 0 || bytesUsed < frameBytes()) return false;
    void* data = const_cast<unsigned char*>(frame); // only read through the headers below
    cv::Mat output(outputHeight, outputWidth, CV_8UC3, rgb);
    switch (pixelFormat) {
    case V4L2_PIX_FMT_RGB24:
        deliver(cv::Mat(height, width, CV_8UC3, data, bytesPerLine), copyOnly, output);
        return true;
    case V4L2_PIX_FMT_YUYV:
        if (ofYuyvBoxConverter::handles(width, height, outputWidth, outputHeight))
            ofYuyvBoxConverter::convert(frame, bytesPerLine, width, height, rgb, outputWidth, outputHeight);
        else
            deliver(cv::Mat(height, width, CV_8UC2, data, bytesPerLine), cv::COLOR_YUV2RGB_YUYV, output);
        return true;
    default: {
        // A picture larger than the agreed size is corrupt, and decoding it
        // could take seconds and gigabytes: the decoder refuses it from
        // libjpeg's own reading of the header.
        if (!isWholeJpeg(frame, bytesUsed)) return false;
        switch (jpegDecoder.decode(frame, bytesUsed, width, height, rgb, outputWidth, outputHeight)) {
        case ofJpegDecoder::Result::failed: return false;
        case ofJpegDecoder::Result::intoOutput: return true;
        case ofJpegDecoder::Result::intoFullPicture: deliver(jpegDecoder.fullPicture(), copyOnly, output); return true;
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
        cv::cvtColor(picture, converted, code);
        rgbPicture = &converted;
    }
    cv::resize(*rgbPicture, output, output.size(), 0, 0, ofFrameInterpolation(picture.size(), output.size()));
}
