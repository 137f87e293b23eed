// Photographs: see Photographs.h. The folder comes from the build
// (COLORTRACKER_PHOTO_DIR).
#include "Photographs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {
const char* const photoNames[] = {"astronaut.png", "chelsea.png", "coffee.png", "motorcycle_left.png"};

// Takes the larger of the two ratios, so that both sides reach the wanted size, and cuts the
// excess evenly. A 640x640 picture asked for at 320x240 has ratios 0.5 and 0.375, becomes 320x320
// and loses 40 rows at the top and 40 at the bottom.
cv::Mat coverAndCrop(const cv::Mat& picture, int width, int height) {
    const double scale = std::max(double(width) / picture.cols, double(height) / picture.rows);
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const int left = (scaled.cols - width) / 2, top = (scaled.rows - height) / 2;
    // The clone gives the crop its own pixels, without the rest of the scaled picture between its
    // rows.
    return scaled(cv::Rect(left, top, width, height)).clone();
}

// The decoded photographs, read once per process.
const std::vector<cv::Mat>& originals() {
    // The static initialiser runs once, so later calls neither decode again nor repeat the line
    // about a missing file.
    static const std::vector<cv::Mat> pictures = [] {
        std::vector<cv::Mat> decoded;
        for (const char* name : photoNames) {
            const std::string path = std::string(COLORTRACKER_PHOTO_DIR) + "/" + name;
            cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
            if (bgr.empty()) {
                std::fprintf(stderr, "%s missing (configuring the build unpacks it), left out\n", path.c_str());
                continue;
            }
            // imread delivers BGR, while the functions below take RGB.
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

// Packs each pair of pixels into four bytes, Y0 U Y1 V, so two bytes per pixel. The second pixel's
// chroma is dropped, and so is the last column of an odd width.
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

std::vector<unsigned char> Photographs::jpegOf(const cv::Mat& rgb, ChromaSampling sampling) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors); // exits on an error: the pictures here are always valid
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the memory and enlarges it as needed; it is
    // this function's to free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(rgb.cols);
    info.image_height = static_cast<JDIMENSION>(rgb.rows);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so they come after it, and they would overwrite the
    // quality and sampling set below.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    // Component 0 is luma; the two chroma components keep the default factor 1. Luma factors of 2
    // and 1 therefore mean chroma at half width and full height.
    info.comp_info[0].h_samp_factor = sampling == ChromaSampling::full ? 1 : 2;
    info.comp_info[0].v_samp_factor = sampling == ChromaSampling::halvedBothWays ? 2 : 1;
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<unsigned char*>(rgb.ptr(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the last bytes and settles buffer and size, so the copy is made after it
    // and before the free.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<unsigned char> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}
