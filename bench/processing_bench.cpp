// Frame processing: testApp::update for one new frame, beside the same job
// written the obvious way with OpenCV by a skilled user (buffers allocated
// once: copy and flip, cvtColor to HSV, split, inRange, findContours on a
// border-cleared copy, the largest blob's moments). At 320x240 (the
// tracker's size) and, with all images allocated at that size, 640x480 and
// 1280x720; the frames cycle through BenchFrames' tracked scenes. The
// tracker runs once more with the hue window wrapping around (a red across
// 0, processed beside the same plain OpenCV job, so that the ratio shows
// what the wrap costs). Also counts the heap allocations of one update
// outside the contour search.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchFrames.h"
#include "BenchRatios.h"
#include "TrackerHarness.h"

namespace {

const cv::Size sizes[] = {{320, 240}, {640, 480}, {1280, 720}};

std::string sizeName(cv::Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

std::vector<std::vector<unsigned char>> packedFrames(cv::Size size) {
    std::vector<std::vector<unsigned char>> frames;
    for (const cv::Mat& scene : BenchFrames::trackedScenes(size.width, size.height))
        frames.emplace_back(scene.datastart, scene.dataend);
    return frames;
}

// A tracker (setup done) whose images are allocated at `size`.
void resizeTracker(testApp& app, cv::Size size) {
    Tracker& tracker = app.tracker;
    tracker.camWidth = size.width;
    tracker.camHeight = size.height;
    for (ofxCvColorImage* image : {&tracker.cameraImage, &tracker.hsvImage}) image->allocate(size.width, size.height);
    for (ofxCvGrayscaleImage* image : {&tracker.hueImage, &tracker.satImage, &tracker.briImage, &tracker.maskImage})
        image->allocate(size.width, size.height);
}

void trackerUpdate(benchmark::State& state, cv::Size size, bool hueWrap) {
    TrackerHarness harness;
    resizeTracker(*harness.app, size);
    if (hueWrap) {
        harness.app->tracker.setHueWrap(true);
        harness.app->tracker.setTarget(2, 255, 255);
    }
    const auto frames = packedFrames(size);
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        harness.grabber->deliver(frames[next++ % frames.size()]);
        state.ResumeTiming();
        harness.app->update();
        benchmark::DoNotOptimize(harness.app->tracker.blobFinder.blobCount);
    }
}

// The OpenCV pipeline, with the tracker's target (60, 255, 255) +- 5.
struct OpenCvTracker {
    explicit OpenCvTracker(cv::Size size)
        : camera(size, CV_8UC3), hsv(size, CV_8UC3), mask(size, CV_8UC1), searched(size, CV_8UC1) {
        for (cv::Mat& plane : planes) plane.create(size, CV_8UC1);
    }
    void process(const cv::Mat& frame) {
        cv::flip(frame, camera, 1);
        cv::cvtColor(camera, hsv, cv::COLOR_RGB2HSV);
        cv::split(hsv, planes);
        cv::inRange(hsv, cv::Scalar(55, 250, 250), cv::Scalar(65, 260, 260), mask);
        mask.copyTo(searched);
        cv::rectangle(searched, cv::Rect(0, 0, searched.cols, searched.rows), cv::Scalar(0), 1);
        cv::findContours(searched, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        const double maxArea = mask.total() / 2.0;
        double largest = 0;
        const std::vector<cv::Point>* blob = nullptr;
        for (const auto& contour : contours) {
            const double area = std::fabs(cv::contourArea(contour));
            if (area > 50 && area < maxArea && area > largest) {
                largest = area;
                blob = &contour;
            }
        }
        if (blob != nullptr) {
            const cv::Moments m = cv::moments(*blob);
            centroid = cv::Point2d(m.m10 / m.m00, m.m01 / m.m00);
        }
    }
    cv::Mat camera, hsv, planes[3], mask, searched;
    std::vector<std::vector<cv::Point>> contours;
    cv::Point2d centroid;
};

void openCvPipeline(benchmark::State& state, cv::Size size) {
    OpenCvTracker tracker(size);
    std::vector<cv::Mat> frames = BenchFrames::trackedScenes(size.width, size.height);
    size_t next = 0;
    for (auto _ : state) {
        tracker.process(frames[next++ % frames.size()]);
        benchmark::DoNotOptimize(tracker.centroid);
    }
}

// Allocations of update() for new frames once the finder's buffers have
// grown, less those of the contour search it makes (the same search repeated on the same mask
// allocates the same).
void countAllocations() {
    TrackerHarness harness;
    testApp& app = *harness.app;
    Tracker& tracker = app.tracker;
    const auto frames = packedFrames({320, 240});
    // The first searches allocate the finder's copy of the mask and grow its
    // blob list: one round through the frames first.
    for (const auto& frame : frames) {
        harness.grabber->deliver(frame);
        app.update();
    }
    long outside = 0;
    const int frameCount = 20;
    for (int k = 0; k < frameCount; k++) {
        harness.grabber->deliver(frames[k % frames.size()]);
        AllocationCounter::start();
        app.update();
        const long inUpdate = AllocationCounter::stop();
        AllocationCounter::start();
        tracker.blobFinder.findContours(tracker.maskImage, 50, (tracker.camWidth * tracker.camHeight) / 2, 1, false,
                                        true);
        outside += inUpdate - AllocationCounter::stop();
    }
    char line[64];
    std::snprintf(line, sizeof line, "allocations per frame: %g", double(outside) / frameCount);
    BenchRatios::setNote("allocations", line);
}

const bool registered = [] {
    for (cv::Size size : sizes) {
        const std::string ours = "processing/tracker/" + sizeName(size);
        const std::string wrapped = "processing/tracker-huewrap/" + sizeName(size);
        const std::string theirs = "processing/opencv/" + sizeName(size);
        benchmark::RegisterBenchmark(ours.c_str(), trackerUpdate, size, false)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(wrapped.c_str(), trackerUpdate, size, true)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(theirs.c_str(), openCvPipeline, size)->Unit(benchmark::kMicrosecond);
        BenchRatios::add("processing " + sizeName(size), ours, theirs);
        BenchRatios::add("processing " + sizeName(size) + " hue wrap", wrapped, theirs);
    }
    benchmark::RegisterBenchmark("processing/allocations", [](benchmark::State& state) {
        for (auto _ : state) countAllocations();
    })->Iterations(1);
    return true;
}();

} // namespace

static void BM_TrackerUpdateNoFrame(benchmark::State& state) {
    TrackerHarness harness;
    for (auto _ : state) harness.app->update();
}
BENCHMARK(BM_TrackerUpdateNoFrame);
