// Camera frame conversion: a 640x480 webcam frame (YUYV or MJPEG) to the
// tracker's 320x240 RGB24, as ofV4l2Grabber does it for the newest frame of
// each update; and one whole update through the scripted camera.
#include <benchmark/benchmark.h>

#include <linux/videodev2.h>

#include <memory>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "CapturedOutput.h"
#include "FakeV4l2Device.h"
#include "ofPreferences.h"
#include "ofV4l2FrameConverter.h"
#include "ofV4l2Grabber.h"

namespace {
constexpr int cameraWidth = 640, cameraHeight = 480;
constexpr int outputWidth = 320, outputHeight = 240;

// A picture with smooth shading and some noise, like a real scene.
cv::Mat scenePicture() {
    cv::Mat bgr(cameraHeight, cameraWidth, CV_8UC3);
    for (int y = 0; y < cameraHeight; ++y)
        for (int x = 0; x < cameraWidth; ++x)
            bgr.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(x * 255 / cameraWidth), static_cast<uchar>(y * 255 / cameraHeight),
                          static_cast<uchar>((x + y) % 256));
    cv::Mat noise(bgr.size(), bgr.type());
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
    return bgr + noise;
}

std::vector<unsigned char> sceneFrame(std::uint32_t format) {
    cv::Mat bgr = scenePicture();
    std::vector<unsigned char> bytes;
    if (format == V4L2_PIX_FMT_MJPEG) {
        cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, 80});
        return bytes;
    }
    // YUYV: luma of each pixel, chroma of each pair, from OpenCV's 4:2:0 planes.
    cv::Mat yuv;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV);
    bytes.reserve(static_cast<std::size_t>(cameraWidth) * cameraHeight * 2);
    for (int y = 0; y < cameraHeight; ++y) {
        for (int x = 0; x < cameraWidth; x += 2) {
            const cv::Vec3b& a = yuv.at<cv::Vec3b>(y, x);
            const cv::Vec3b& b = yuv.at<cv::Vec3b>(y, x + 1);
            bytes.insert(bytes.end(), {a[0], a[1], b[0], a[2]});
        }
    }
    return bytes;
}

void convertFrames(benchmark::State& state, std::uint32_t format) {
    std::vector<unsigned char> frame = sceneFrame(format);
    std::vector<unsigned char> rgb(static_cast<std::size_t>(outputWidth) * outputHeight * 3);
    ofV4l2FrameConverter converter;
    converter.configure(format, cameraWidth, cameraHeight, 0, outputWidth, outputHeight);
    for (auto _ : state) {
        if (!converter.convert(frame.data(), frame.size(), rgb.data())) state.SkipWithError("frame not converted");
        benchmark::DoNotOptimize(rgb.data());
    }
}

void BM_V4l2YuyvToRgb640To320(benchmark::State& state) { convertFrames(state, V4L2_PIX_FMT_YUYV); }
BENCHMARK(BM_V4l2YuyvToRgb640To320)->Unit(benchmark::kMicrosecond);

void BM_V4l2MjpegToRgb640To320(benchmark::State& state) { convertFrames(state, V4L2_PIX_FMT_MJPEG); }
BENCHMARK(BM_V4l2MjpegToRgb640To320)->Unit(benchmark::kMicrosecond);

// One frame completed by the scripted camera and taken over by update():
// poll, dequeue, conversion, queue again (the fake's copy of the frame included).
void BM_V4l2GrabberUpdateYuyv(benchmark::State& state) {
    auto fake = std::make_shared<FakeV4l2Device>();
    FakeV4l2Device::Node& node = fake->addNode("/dev/video0");
    node.forcedWidth = cameraWidth;
    node.forcedHeight = cameraHeight;
    ofV4l2Grabber grabber("", ofPreferences("colortracker"), fake);
    std::vector<unsigned char> frame = sceneFrame(V4L2_PIX_FMT_YUYV);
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
