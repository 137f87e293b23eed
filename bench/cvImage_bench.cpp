// Image operations of one tracker frame at 320x240, on buffers allocated once.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <vector>

#include "ofxCvColorImage.h"
#include "ofxCvGrayscaleImage.h"

namespace {

constexpr int frameWidth = 320, frameHeight = 240;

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

void BM_SetFromPixelsMirrored(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) frame.camera.setFromPixelsMirrored(frame.pixels.data(), frameWidth, frameHeight);
}
BENCHMARK(BM_SetFromPixelsMirrored)->Unit(benchmark::kMicrosecond);

void BM_MergePlanes(benchmark::State& state) {
    Frame frame;
    for (auto _ : state) frame.hsv.setFromGrayscalePlanarImages(frame.hue, frame.sat, frame.bri);
}
BENCHMARK(BM_MergePlanes)->Unit(benchmark::kMicrosecond);
} // namespace
