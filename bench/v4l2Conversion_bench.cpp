// Camera frame conversion: YUYV and MJPEG frames of 640x480 and 1280x720 to
// the tracker's 320x240 RGB24, as ofV4l2Grabber does it for the newest frame
// of each update, beside OpenCV's calls for the same job (cvtColor then
// resize with INTER_AREA; imdecode then resize). The frames cycle through
// the photographs and the textured scene. Also one whole grabber update
// through the scripted camera.
#include <benchmark/benchmark.h>

#include <linux/videodev2.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "BenchFrames.h"
#include "BenchRatios.h"
#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "Photographs.h"
#include "ofPreferences.h"
#include "ofV4l2FrameConverter.h"
#include "ofV4l2Grabber.h"

namespace {
constexpr int outputWidth = 320, outputHeight = 240;
const cv::Size cameraSizes[] = {{640, 480}, {1280, 720}};

std::vector<std::vector<unsigned char>> cameraFrames(std::uint32_t format, cv::Size size) {
    std::vector<std::vector<unsigned char>> frames;
    for (const cv::Mat& scene : BenchFrames::trackedScenes(size.width, size.height))
        frames.push_back(format == V4L2_PIX_FMT_MJPEG ? Photographs::jpegOf(scene) : Photographs::yuyvOf(scene));
    return frames;
}

void grabberConversion(benchmark::State& state, std::uint32_t format, cv::Size size) {
    const auto frames = cameraFrames(format, size);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(outputWidth) * outputHeight * 3);
    ofV4l2FrameConverter converter;
    converter.configure(format, size.width, size.height, 0, outputWidth, outputHeight);
    size_t next = 0;
    for (auto _ : state) {
        const auto& frame = frames[next++ % frames.size()];
        if (!converter.convert(frame.data(), frame.size(), rgb.data())) state.SkipWithError("frame not converted");
        unsigned char* converted = rgb.data();
        benchmark::DoNotOptimize(converted);
    }
}

void openCvConversion(benchmark::State& state, std::uint32_t format, cv::Size size) {
    const auto frames = cameraFrames(format, size);
    cv::Mat picture, output(outputHeight, outputWidth, CV_8UC3);
    size_t next = 0;
    for (auto _ : state) {
        auto& frame = frames[next++ % frames.size()];
        if (format == V4L2_PIX_FMT_MJPEG)
            picture = cv::imdecode(frame, cv::IMREAD_COLOR);
        else
            cv::cvtColor(cv::Mat(size, CV_8UC2, const_cast<unsigned char*>(frame.data())), picture,
                         cv::COLOR_YUV2RGB_YUYV);
        cv::resize(picture, output, output.size(), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(output.data);
    }
}

const bool registered = [] {
    for (std::uint32_t format : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}) {
        for (cv::Size size : cameraSizes) {
            const std::string name = std::string(format == V4L2_PIX_FMT_MJPEG ? "MJPEG " : "YUYV ") +
                                     std::to_string(size.width) + "x" + std::to_string(size.height);
            const std::string ours = "capture/grabber/" + name, theirs = "capture/opencv/" + name;
            benchmark::RegisterBenchmark(ours.c_str(), grabberConversion, format, size)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(theirs.c_str(), openCvConversion, format, size)->Unit(benchmark::kMicrosecond);
            BenchRatios::add("capture " + name, ours, theirs);
        }
    }
    return true;
}();

// One frame completed by the scripted camera and taken over by update():
// poll, dequeue, conversion, queue again (the fake's copy of the frame included).
void BM_V4l2GrabberUpdateYuyv(benchmark::State& state) {
    auto fake = std::make_shared<FakeV4l2Device>();
    FakeV4l2Device::Node& node = fake->addNode("/dev/video0");
    node.forcedWidth = 640;
    node.forcedHeight = 480;
    ofV4l2Grabber grabber("", ofPreferences("colortracker"), fake);
    const std::vector<unsigned char> frame = cameraFrames(V4L2_PIX_FMT_YUYV, {640, 480}).front();
    // The start prints the device list; keep it out of the benchmark's table.
    CapturedOutput::of([&] { grabber.initGrabber(outputWidth, outputHeight); });
    for (auto _ : state) {
        fake->completeFrame("/dev/video0", frame);
        grabber.update();
        if (!grabber.isFrameNew()) state.SkipWithError("no frame");
    }
}
BENCHMARK(BM_V4l2GrabberUpdateYuyv)->Unit(benchmark::kMicrosecond);
} // namespace
