// Photographs: real pictures for the tests and benchmarks, the scikit-image
// samples that scripts/fetch-photos unpacks into the build folder when CMake
// configures it, and their camera encodings.
#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace Photographs {
// The photographs, RGB (byte 0 red), each scaled to cover width x height
// and cropped to it. A missing one is left out with one line on stderr.
std::vector<cv::Mat> all(int width, int height);

// How a JPEG's chroma planes are sampled.
enum class ChromaSampling {
    halvedAcross,   // 4:2:2, what USB cameras send as MJPEG
    halvedBothWays, // 4:2:0, what most encoders write
    full            // 4:4:4
};

// What a camera sends for the RGB picture: YUYV (BT.601 studio range, the
// chroma of each pixel pair from its first pixel) and MJPEG (libjpeg,
// quality 80).
std::vector<unsigned char> yuyvOf(const cv::Mat& rgb);
std::vector<unsigned char> jpegOf(const cv::Mat& rgb, ChromaSampling sampling = ChromaSampling::halvedAcross);
} // namespace Photographs
