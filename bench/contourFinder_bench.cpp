// Blob finder cost per search on 320x240 masks, with the finder reused as the
// tracker does: one disc blob, and a noisy mask with many small contours.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "ofxCvContourFinder.h"
#include "ofxCvGrayscaleImage.h"

namespace {

constexpr int frameWidth = 320, frameHeight = 240;

void searchMask(benchmark::State& state, const cv::Mat& content) {
    ofxCvGrayscaleImage mask;
    mask.allocate(frameWidth, frameHeight);
    content.copyTo(mask.getCvImage());
    ofxCvContourFinder finder;
    for (auto _ : state) {
        int found = finder.findContours(mask, 50, frameWidth * frameHeight / 2, 1, false, true);
        benchmark::DoNotOptimize(found);
    }
}

void BM_FindContoursOneDisc(benchmark::State& state) {
    cv::Mat content(frameHeight, frameWidth, CV_8UC1, cv::Scalar(0));
    cv::circle(content, cv::Point(160, 120), 40, cv::Scalar(255), cv::FILLED);
    searchMask(state, content);
}
BENCHMARK(BM_FindContoursOneDisc)->Unit(benchmark::kMicrosecond);

void BM_FindContoursNoise(benchmark::State& state) {
    // Every pixel set with probability 1/8: a speckle of small contours.
    cv::Mat content(frameHeight, frameWidth, CV_8UC1);
    cv::RNG rng(1);
    rng.fill(content, cv::RNG::UNIFORM, 0, 8);
    content = (content == 0);
    searchMask(state, content);
}
BENCHMARK(BM_FindContoursNoise)->Unit(benchmark::kMicrosecond);

} // namespace
