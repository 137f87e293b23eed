// BenchFrames: see BenchFrames.h.
#include "BenchFrames.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "Photographs.h"

namespace {
cv::Mat texturedScene(int width, int height) {
    cv::RNG rng(12);
    cv::Mat scene(height, width, CV_8UC3);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            scene.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(60 + 100 * x / width), static_cast<uchar>(90 + 60 * y / height),
                          static_cast<uchar>(140 - 80 * (x + y) / (width + height)));
    for (int k = 0; k < 40; k++) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
        const int size = rng.uniform(width / 40 + 1, width / 8 + 2);
        if (k % 2)
            cv::circle(scene, centre, size, colour, cv::FILLED);
        else
            cv::rectangle(scene, cv::Rect(centre.x, centre.y, size, size * 2 / 3), colour, cv::FILLED);
    }
    cv::Mat noise(scene.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 8);
    cv::Mat noisy;
    scene.convertTo(noisy, CV_16SC3);
    cv::Mat(noisy + noise).convertTo(scene, CV_8UC3);
    return scene;
}
} // namespace

std::vector<cv::Mat> BenchFrames::trackedScenes(int width, int height) {
    std::vector<cv::Mat> scenes = Photographs::all(width, height);
    scenes.push_back(texturedScene(width, height));
    for (size_t k = 0; k < scenes.size(); k++) {
        const cv::Point centre(width * static_cast<int>(2 + k % 3) / 6, height * static_cast<int>(2 + k % 2) / 5);
        cv::circle(scenes[k], centre, std::min(width, height) / 10, cv::Scalar(0, 255, 0), cv::FILLED);
    }
    return scenes;
}
