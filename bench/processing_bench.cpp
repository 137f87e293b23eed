// Frame processing: Tracker::update for one new frame, beside the same job
// written the obvious way with OpenCV by a skilled user (buffers allocated
// once: copy and flip, cvtColor to HSV, split, inRange, findContours on a
// border-cleared copy, the largest blob's moments). At 320x240 (the
// tracker's size), 640x480 and 1280x720; the frames cycle through
// BenchFrames' tracked scenes. The tracker runs once more with the hue
// window wrapping around (a red across 0, processed beside the same plain
// OpenCV job, so that the ratio shows what the wrap costs). Also counts the
// heap allocations of one update outside the contour search, and times the
// pass that makes the masks (ofxCvRgbToHsvMasks) for four colours against
// one: markers of full saturation and brightness (green, the tracker's
// colour, with red across the hue wrap, blue and yellow), and wide windows
// (half-widths 100 around the middle), under which nearly every pixel is
// converted whole.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchFrames.h"
#include "BenchRatios.h"
#include "ScriptedGrabber.h"
#include "TrackerHarness.h"
#include "ofxCvPixelKernels.h"
#include "tracker.h"

namespace {

const cv::Size sizes[] = {{320, 240}, {640, 480}, {1280, 720}};

std::string sizeName(cv::Size size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

std::vector<std::vector<unsigned char>> packedFrames(cv::Size size) {
    std::vector<std::vector<unsigned char>> frames;
    for (const cv::Mat& scene : BenchFrames::trackedScenes(size.width, size.height))
        frames.emplace_back(scene.datastart, scene.dataend);
    return frames;
}

// A set-up tracker of frames of `size`, fed by a ScriptedGrabber.
struct SizedTracker {
    explicit SizedTracker(cv::Size size) : tracker(size.width, size.height) {
        auto source = std::make_unique<ScriptedGrabber>();
        grabber = source.get();
        tracker.setGrabber(std::move(source));
        tracker.setup(TrackerOptions{});
    }
    Tracker tracker;
    ScriptedGrabber* grabber;
};

void trackerUpdate(benchmark::State& state, cv::Size size, bool hueWrap) {
    SizedTracker sized(size);
    if (hueWrap) {
        sized.tracker.setHueWrap(true);
        sized.tracker.setTarget(2, 255, 255);
    }
    const auto frames = packedFrames(size);
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sized.grabber->deliver(frames[next++ % frames.size()]);
        state.ResumeTiming();
        sized.tracker.update();
        int blobCount = sized.tracker.blobFinder().blobCount;
        benchmark::DoNotOptimize(blobCount);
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

ofxCvHsvWindow colourWindow(int hue, int sat, int bri, int satWidth, int briWidth) {
    return {ofxCvByteWindow::circular(hue - 5, hue + 5, 180), ofxCvByteWindow(sat - satWidth, sat + satWidth),
            ofxCvByteWindow(bri - briWidth, bri + briWidth)};
}

void hsvMasks(benchmark::State& state, cv::Size size, int colourCount, bool wide) {
    std::vector<ofxCvHsvWindow> colours;
    for (int hue : {60, 2, 120, 30})
        colours.push_back(wide ? colourWindow(hue, 128, 128, 100, 100) : colourWindow(hue, 255, 255, 5, 5));
    const std::vector<cv::Mat> frames = BenchFrames::trackedScenes(size.width, size.height);
    std::vector<std::vector<std::uint8_t>> masks(colourCount, std::vector<std::uint8_t>(size.area()));
    std::vector<std::uint8_t*> targets;
    for (auto& mask : masks) targets.push_back(mask.data());
    // As in the tracker, the pass reads the picture the frame was just copied into.
    cv::Mat picture(size, CV_8UC3);
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        frames[next++ % frames.size()].copyTo(picture);
        state.ResumeTiming();
        ofxCvRgbToHsvMasks(picture.data, size.area(), colours.data(), colourCount, targets.data());
        benchmark::DoNotOptimize(masks[0][0]);
    }
}

// Allocations of update() for new frames once the finder's buffers have
// grown, less those of the contour search it makes: the same search on a
// copy of the same mask, by a finder as grown, allocates the same.
void countAllocations() {
    SizedTracker sized({320, 240});
    const Tracker& tracker = sized.tracker;
    ofxCvGrayscaleImage mask;
    mask.allocate(tracker.camWidth(), tracker.camHeight());
    ofxCvContourFinder finder;
    const auto search = [&] {
        tracker.maskImage().getCvImage().copyTo(mask.getCvImage());
        AllocationCounter::start();
        finder.findContours(mask, 50, (tracker.camWidth() * tracker.camHeight()) / 2, 1, false, true);
        return AllocationCounter::stop();
    };
    const auto frames = packedFrames({320, 240});
    // The first searches allocate the finders' copies of the mask and grow
    // their blob lists: one round through the frames first.
    for (const auto& frame : frames) {
        sized.grabber->deliver(frame);
        sized.tracker.update();
        search();
    }
    long outside = 0;
    const int frameCount = 20;
    for (int k = 0; k < frameCount; k++) {
        sized.grabber->deliver(frames[k % frames.size()]);
        AllocationCounter::start();
        sized.tracker.update();
        const long inUpdate = AllocationCounter::stop();
        outside += inUpdate - search();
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
        for (bool wide : {false, true}) {
            const std::string kind = wide ? "wide" : "markers";
            const std::string one = "masks/" + kind + "/1/" + sizeName(size);
            const std::string four = "masks/" + kind + "/4/" + sizeName(size);
            benchmark::RegisterBenchmark(one.c_str(), hsvMasks, size, 1, wide)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(four.c_str(), hsvMasks, size, 4, wide)->Unit(benchmark::kMicrosecond);
            BenchRatios::add("masks " + sizeName(size) + " " + kind + ", 4 colours over 1", four, one);
        }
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
