// Image operations of one tracker frame at 320x240, on buffers allocated once.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "BenchRatios.h"

#include "ofxCvColorImage.h"
#include "ofxCvGrayscaleImage.h"

namespace {

constexpr int frameWidth = 320, frameHeight = 240;
// For BM_CvFlip: no cv::flip code, a plain copy.
constexpr int noFlip = 2;

struct Frame {
    Frame() : pixels(frameWidth * frameHeight * 3) {
        cv::RNG rng(2);
        rng.fill(pixels, cv::RNG::UNIFORM, 0, 256);
        for (ofxCvColorImage* image : {&camera, &hsv}) image->allocate(frameWidth, frameHeight);
        for (ofxCvGrayscaleImage* plane : {&hue, &sat, &bri}) plane->allocate(frameWidth, frameHeight);
        camera.setFromPixels(pixels.data(), frameWidth, frameHeight);
    }
    std::vector<unsigned char> pixels;
    ofxCvColorImage camera, hsv;
    ofxCvGrayscaleImage hue, sat, bri;
};

void BM_SetFromPixels(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) frame.camera.setFromPixels(frame.pixels.data(), frameWidth, frameHeight);
}
BENCHMARK(BM_SetFromPixels)->Unit(benchmark::kMicrosecond);

void BM_MirrorLeftRight(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) frame.camera.mirror(false, true);
}
BENCHMARK(BM_MirrorLeftRight)->Unit(benchmark::kMicrosecond);

void BM_Copy(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) frame.hsv = frame.camera;
}
BENCHMARK(BM_Copy)->Unit(benchmark::kMicrosecond);

void BM_ConvertRgbToHsv(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) {
        state.PauseTiming();
        frame.hsv = frame.camera; // converting HSV again would time other values
        state.ResumeTiming();
        frame.hsv.convertRgbToHsv();
    }
}
BENCHMARK(BM_ConvertRgbToHsv)->Unit(benchmark::kMicrosecond);

void BM_SplitPlanes(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) frame.hsv.convertToGrayscalePlanarImages(frame.hue, frame.sat, frame.bri);
}
BENCHMARK(BM_SplitPlanes)->Unit(benchmark::kMicrosecond);

void BM_ConvertRgbToHsvPlanes(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) frame.camera.convertRgbToHsvPlanes(frame.hue, frame.sat, frame.bri);
}
BENCHMARK(BM_ConvertRgbToHsvPlanes)->Unit(benchmark::kMicrosecond);

// Each orientation beside OpenCV's way, a header over the frame and
// cv::flip into the image (cv::Mat::copyTo as it comes): the mirror and the
// half turn reverse every row, the other two copy rows whole.
void BM_SetFromPixelsOriented(benchmark::State& state, ofxCvOrientation orientation) {
    Frame frame;
    for (auto _ : state) frame.camera.setFromPixelsOriented(frame.pixels.data(), frameWidth, frameHeight, orientation);
}

void BM_CvFlip(benchmark::State& state, int flipCode) {
    Frame frame;
    const cv::Mat pixels(frameHeight, frameWidth, CV_8UC3, frame.pixels.data());
    for (auto _ : state) {
        if (flipCode == noFlip)
            pixels.copyTo(frame.camera.getCvImage());
        else
            cv::flip(pixels, frame.camera.getCvImage(), flipCode);
    }
}

const bool orientationsRegistered = [] {
    const struct {
        const char* name;
        ofxCvOrientation orientation;
        int flipCode;
    } orientations[] = {{"mirror", ofxCvOrientation::mirror, 1},
                        {"none", ofxCvOrientation::none, noFlip},
                        {"flip", ofxCvOrientation::flip, 0},
                        {"rotate180", ofxCvOrientation::rotate180, -1}};
    for (const auto& turn : orientations) {
        const std::string ours = std::string("orientation/ours/") + turn.name;
        const std::string theirs = std::string("orientation/opencv/") + turn.name;
        benchmark::RegisterBenchmark(ours.c_str(), BM_SetFromPixelsOriented, turn.orientation)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(theirs.c_str(), BM_CvFlip, turn.flipCode)->Unit(benchmark::kMicrosecond);
        BenchRatios::add(std::string("orientation ") + turn.name, ours, theirs);
    }
    return true;
}();

void BM_MergePlanes(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) frame.hsv.setFromGrayscalePlanarImages(frame.hue, frame.sat, frame.bri);
}
BENCHMARK(BM_MergePlanes)->Unit(benchmark::kMicrosecond);
} // namespace
