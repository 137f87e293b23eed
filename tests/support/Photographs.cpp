// Photographs: see Photographs.h. The folder comes from the build
// (COLORTRACKER_PHOTO_DIR).
#include "Photographs.h"

#include <algorithm>
#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {
const char* const photoNames[] = {"astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png"};

cv::Mat coverAndCrop(const cv::Mat& picture, int width, int height) {
    const double scale = std::max(double(width) / picture.cols, double(height) / picture.rows);
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const int left = (scaled.cols - width) / 2, top = (scaled.rows - height) / 2;
    return scaled(cv::Rect(left, top, width, height)).clone();
}

// The decoded photographs, read once per process.
const std::vector<cv::Mat>& originals() {
    static const std::vector<cv::Mat> pictures = [] {
        std::vector<cv::Mat> decoded;
        for (const char* name : photoNames) {
            const std::string path = std::string(COLORTRACKER_PHOTO_DIR) + "/" + name;
            cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
            if (bgr.empty()) {
                std::fprintf(stderr, "%s missing (configuring the build unpacks it), left out\n", path.c_str());
                continue;
            }
            cv::cvtColor(bgr, bgr, cv::COLOR_BGR2RGB);
            decoded.push_back(bgr);
        }
        return decoded;
    }();
    return pictures;
}
} // namespace

std::vector<cv::Mat> Photographs::all(int width, int height) {
    std::vector<cv::Mat> pictures;
    for (const cv::Mat& original : originals()) pictures.push_back(coverAndCrop(original, width, height));
    return pictures;
}

std::vector<unsigned char> Photographs::yuyvOf(const cv::Mat& rgb) {
    cv::Mat yuv;
    cv::cvtColor(rgb, yuv, cv::COLOR_RGB2YUV);
    std::vector<unsigned char> bytes;
    bytes.reserve(rgb.total() * 2);
    for (int y = 0; y < rgb.rows; ++y) {
        for (int x = 0; x + 1 < rgb.cols; x += 2) {
            const cv::Vec3b& a = yuv.at<cv::Vec3b>(y, x);
            const cv::Vec3b& b = yuv.at<cv::Vec3b>(y, x + 1);
            bytes.insert(bytes.end(), {a[0], a[1], b[0], a[2]});
        }
    }
    return bytes;
}

std::vector<unsigned char> Photographs::jpegOf(const cv::Mat& rgb) {
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    std::vector<unsigned char> bytes;
    cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 80});
    return bytes;
}
