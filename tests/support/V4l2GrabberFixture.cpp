// V4l2GrabberFixture: see V4l2GrabberFixture.h.
#include "V4l2GrabberFixture.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgcodecs.hpp>

// Builds two-coloured camera frames and checks delivered RGB pixels and recorded requests against
// what a test expects. makeFrame paints the picture once in OpenCV's BGR order, then encodes it as
// JPEG, RGB24 or, for any other format, YUYV. isSplitPicture walks a delivered picture with near
// and reports the first pixel that is off. Lossy encoding and rounding shift the colours, so the
// checks take a tolerance, and a margin around the seam.
std::vector<unsigned char> makeFrame(std::uint32_t format, int width, int height, Rgb left, Rgb right, int padding) {
    cv::Mat bgr(height, width, CV_8UC3);
    bgr.colRange(0, width / 2).setTo(cv::Scalar(left.b, left.g, left.r));
    bgr.colRange(width / 2, width).setTo(cv::Scalar(right.b, right.g, right.r));
    std::vector<unsigned char> bytes;
    if (format == V4L2_PIX_FMT_MJPEG) {
        cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 95});
        return bytes;
    }
    for (int y = 0; y < height; ++y) {
        // Pixels go out in pairs, so `width` must be even: the last pass reads x + 1.
        for (int x = 0; x < width; x += 2) {
            const cv::Vec3b& p0 = bgr.at<cv::Vec3b>(y, x);
            const cv::Vec3b& p1 = bgr.at<cv::Vec3b>(y, x + 1);
            if (format == V4L2_PIX_FMT_RGB24) {
                bytes.insert(bytes.end(), {p0[2], p0[1], p0[0], p1[2], p1[1], p1[0]});
                continue;
            }
            // YUYV, BT.601 studio range; chroma taken from the first pixel of the pair.
            auto luma = [](const cv::Vec3b& p) {
                // For the colour 220, 40, 30 this gives 95.64, rounded to 96; u below becomes 97
                // and v 208.
                return cv::saturate_cast<uchar>(16 + 0.257 * p[2] + 0.504 * p[1] + 0.098 * p[0]);
            };
            uchar u = cv::saturate_cast<uchar>(128 - 0.148 * p0[2] - 0.291 * p0[1] + 0.439 * p0[0]);
            uchar v = cv::saturate_cast<uchar>(128 + 0.439 * p0[2] - 0.368 * p0[1] - 0.071 * p0[0]);
            bytes.insert(bytes.end(), {luma(p0), u, luma(p1), v});
        }
        // Makes the row stride longer than its pixels, so a reader that ignores the stride drifts
        // further with each row.
        bytes.insert(bytes.end(), static_cast<std::size_t>(padding), 0x5a);
    }
    return bytes;
}

std::vector<unsigned char> uniformFrame(std::uint32_t format, int width, int height, Rgb colour) {
    return makeFrame(format, width, height, colour, colour);
}

bool near(const unsigned char* pixel, Rgb colour, int tolerance) {
    return std::abs(pixel[0] - colour.r) <= tolerance && std::abs(pixel[1] - colour.g) <= tolerance &&
           std::abs(pixel[2] - colour.b) <= tolerance;
}

::testing::AssertionResult isSplitPicture(const unsigned char* pixels, int width, int height, Rgb left, Rgb right,
                                          int margin, int tolerance) {
    if (pixels == nullptr) return ::testing::AssertionFailure() << "no frame";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With width 320 and margin 4, columns 157 to 163 are skipped; margin 0 skips none.
            if (std::abs(x - width / 2) < margin) continue;
            const unsigned char* pixel = pixels + (y * width + x) * 3;
            if (!near(pixel, x < width / 2 ? left : right, tolerance))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << int(pixel[0]) << ", "
                                                     << int(pixel[1]) << ", " << int(pixel[2]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

std::size_t countOf(const std::vector<unsigned long>& requests, unsigned long request) {
    return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), request));
}

// Gives the zero-based position of the first match, or -1 when the request was never recorded;
// rule out -1 before comparing two positions for order, as it sorts before every real one.
std::ptrdiff_t firstIndex(const std::vector<unsigned long>& requests, unsigned long request) {
    auto found = std::find(requests.begin(), requests.end(), request);
    return found == requests.end() ? -1 : found - requests.begin();
}
