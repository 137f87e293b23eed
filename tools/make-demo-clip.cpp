// make-demo-clip: writes a short video for trying the tracker without a
// camera: coloured balls moving over a textured, noisy background, 640x480 at
// 30 frames a second, Motion-JPEG in AVI. The green ball is the tracker's
// initial target colour; the others can be picked with a click.
//
// Usage: make-demo-clip OUTPUT.avi
#include <cmath>
#include <cstdio>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {
constexpr int width = 640, height = 480, framesPerSecond = 30, frameCount = 300;
constexpr double pi = 3.14159265358979;

struct Ball {
    cv::Scalar bgr;
    int radius;
    double xPeriod, yPeriod, phase; // Lissajous path, periods in frames
};

const Ball balls[] = {
    {cv::Scalar(0, 255, 0), 60, 150, 100, 0.0},   // green: the initial target
    {cv::Scalar(255, 0, 255), 35, 300, 75, 1.3},  // magenta
    {cv::Scalar(0, 140, 255), 30, 100, 150, 2.6}, // orange
    {cv::Scalar(255, 120, 0), 25, 75, 300, 4.0},  // azure
};

// Soft diagonal stripes and a vignette, so the background has structure.
cv::Mat makeBackground() {
    cv::Mat background(height, width, CV_8UC3);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            double stripe = 0.5 + 0.5 * std::sin((x + 2 * y) * 0.05);
            double dx = x - width / 2.0, dy = y - height / 2.0;
            double vignette = 1.0 - 0.5 * (dx * dx + dy * dy) / (width * width / 4.0);
            double level = (60 + 50 * stripe) * vignette;
            background.at<cv::Vec3b>(y, x) =
                cv::Vec3b(cv::saturate_cast<uchar>(level * 0.9), cv::saturate_cast<uchar>(level * 0.8),
                          cv::saturate_cast<uchar>(level * 0.7));
        }
    }
    return background;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.avi\n", argv[0]);
        return 2;
    }
    cv::VideoWriter writer(argv[1], cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), framesPerSecond,
                           cv::Size(width, height));
    if (!writer.isOpened()) {
        std::fprintf(stderr, "make-demo-clip: cannot write %s\n", argv[1]);
        return 1;
    }
    const cv::Mat background = makeBackground();
    cv::RNG rng(12345);
    cv::Mat frame, noise(height, width, CV_16SC3);
    for (int n = 0; n < frameCount; n++) {
        rng.fill(noise, cv::RNG::NORMAL, 0, 6);
        cv::add(background, noise, frame, cv::noArray(), CV_8UC3);
        for (const Ball& ball : balls) {
            int x = static_cast<int>(width / 2 + (width / 2 - 60) * std::sin(2 * pi * n / ball.xPeriod + ball.phase));
            int y = static_cast<int>(height / 2 +
                                     (height / 2 - 60) * std::sin(2 * pi * n / ball.yPeriod + ball.phase * 0.7));
            cv::circle(frame, cv::Point(x, y), ball.radius, ball.bgr, cv::FILLED, cv::LINE_AA);
        }
        writer.write(frame);
    }
    return 0;
}
