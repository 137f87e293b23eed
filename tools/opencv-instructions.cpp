// opencv-instructions: runs OpenCV's own calls for what each pixel pass of
// ours does, once over a picture of random bytes, for
// scripts/count-arm64-instructions, which counts the instructions they
// execute under qemu at two picture widths, beside those of our passes.
//
// Usage: opencv-instructions PASS WIDTH HEIGHT
//   PASS: none (only the set-up, to subtract); mirror (cv::flip about the
//   vertical axis, RGB); hsv (cv::cvtColor RGB to HSV, interleaved); hsvsplit
//   (that and cv::split into three planes, what our pass gives); mask
//   (cv::inRange over the interleaved HSV picture, three windows at once);
//   yuyv2, yuyv4 (cv::cvtColor YUYV to RGB, then cv::resize INTER_AREA to
//   half or a quarter across and half down); i420_2, i420_4 (the same from
//   4:2:0 planes, OpenCV's nearest call to a decoded JPEG's Y'CbCr);
//   contours (cv::findContours, outer contours simplified, as the tracker
//   calls it, over a mask clear but for one blob across the middle half:
//   code both ways share); maps
//   (prints /proc/self/maps, where the script finds the libraries' code).
// OpenCV runs on this thread alone (cv::setNumThreads(0)), so that the
// count holds no other thread's work and is the same every run.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string pass = argv[1];
    if (pass == "maps") {
        std::cout << std::ifstream("/proc/self/maps").rdbuf();
        return 0;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    cv::setNumThreads(0);
    cv::Mat rgb(height, width, CV_8UC3), yuyv(height, width, CV_8UC2), i420(height * 3 / 2, width, CV_8UC1);
    unsigned random = 12345;
    for (cv::Mat* picture : {&rgb, &yuyv, &i420})
        for (size_t i = 0; i < picture->total() * picture->elemSize(); i++) {
            random = random * 1103515245 + 12345;
            picture->data[i] = static_cast<uchar>(random >> 16);
        }
    cv::Mat mask(height, width, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(width / 4, 4, width / 2, height - 8)).setTo(255);
    cv::Mat out, shrunk;
    std::vector<cv::Mat> planes;
    if (pass == "mirror") {
        cv::flip(rgb, out, 1);
    } else if (pass == "hsv") {
        cv::cvtColor(rgb, out, cv::COLOR_RGB2HSV);
    } else if (pass == "hsvsplit") {
        cv::cvtColor(rgb, out, cv::COLOR_RGB2HSV);
        cv::split(out, planes);
    } else if (pass == "mask") {
        cv::inRange(rgb, cv::Scalar(40, 30, 20), cv::Scalar(200, 220, 250), out);
    } else if (pass == "yuyv2" || pass == "yuyv4") {
        cv::cvtColor(yuyv, out, cv::COLOR_YUV2RGB_YUYV);
        cv::resize(out, shrunk, cv::Size(width / (pass == "yuyv2" ? 2 : 4), height / 2), 0, 0, cv::INTER_AREA);
    } else if (pass == "i420_2" || pass == "i420_4") {
        cv::cvtColor(i420, out, cv::COLOR_YUV2RGB_I420);
        cv::resize(out, shrunk, cv::Size(width / (pass == "i420_2" ? 2 : 4), height / 2), 0, 0, cv::INTER_AREA);
    } else if (pass == "contours") {
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    } else if (pass != "none") {
        return 2;
    }
    return 0; // OpenCV's calls are made whether their outputs are used or not
}
