// Camera frames of real photographs through the grabber's conversion, beside
// OpenCV's own calls for the same job: the pictures may differ by rounding
// only (at most 2 per channel, mean difference under 0.5). Sizes with whole
// factors take the grabber's own paths; 960x720 takes OpenCV's.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "Photographs.h"
#include "ofV4l2FrameConverter.h"
#include "ofYuyvBoxConverter.h"

namespace {
constexpr int outputWidth = 320, outputHeight = 240;

struct Difference {
    double largest, mean;
};

Difference differenceOf(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    double largest = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
    const cv::Scalar sums = cv::sum(difference);
    return {largest, (sums[0] + sums[1] + sums[2]) / (3.0 * difference.total())};
}

cv::Mat converted(std::uint32_t format, cv::Size size, const std::vector<unsigned char>& frame) {
    ofV4l2FrameConverter converter;
    EXPECT_TRUE(converter.configure(format, size.width, size.height, 0, outputWidth, outputHeight));
    cv::Mat rgb(outputHeight, outputWidth, CV_8UC3, cv::Scalar::all(0));
    EXPECT_TRUE(converter.convert(frame.data(), frame.size(), rgb.data));
    return rgb;
}

class CaptureConversion : public testing::TestWithParam<cv::Size> {};
} // namespace

TEST_P(CaptureConversion, YuyvDiffersFromCvtColorAndAreaResizeByRoundingOnly) {
    const cv::Size size = GetParam();
    const std::vector<cv::Mat> photos = Photographs::all(size.width, size.height);
    ASSERT_FALSE(photos.empty()) << "no photographs: run make test";
    if (!ofYuyvBoxConverter::handles(size.width, size.height, outputWidth, outputHeight))
        GTEST_SKIP() << "this processor takes OpenCV's path itself";
    for (size_t k = 0; k < photos.size(); k++) {
        SCOPED_TRACE(testing::Message() << "photograph " << k);
        std::vector<unsigned char> frame = Photographs::yuyvOf(photos[k]);
        cv::Mat rgb, expected;
        cv::cvtColor(cv::Mat(size, CV_8UC2, frame.data()), rgb, cv::COLOR_YUV2RGB_YUYV);
        cv::resize(rgb, expected, cv::Size(outputWidth, outputHeight), 0, 0, cv::INTER_AREA);
        const Difference difference = differenceOf(converted(V4L2_PIX_FMT_YUYV, size, frame), expected);
        EXPECT_LE(difference.largest, 2);
        EXPECT_LT(difference.mean, 0.5);
    }
}

// MJPEG frames are decoded at 1/2, 1/4 or 1/8 in libjpeg's inverse DCT
// (OpenCV's reduced reads): against those the picture differs by rounding only.
// Against a full-size decode then INTER_AREA it is a slightly smoother
// picture (a reduced DCT is not a box mean): differences up to ~25 at sharp
// edges, mean under 1; the test holds it to 40 dB PSNR.
TEST_P(CaptureConversion, MjpegIsOpenCvsReducedDecodeAndCloseToTheFullOne) {
    const cv::Size size = GetParam();
    const std::vector<cv::Mat> photos = Photographs::all(size.width, size.height);
    ASSERT_FALSE(photos.empty()) << "no photographs: run make test";
    int reduction = 8;
    while (size.width / reduction < outputWidth || size.height / reduction < outputHeight) reduction /= 2;
    const int reducedRead = reduction == 8   ? cv::IMREAD_REDUCED_COLOR_8
                            : reduction == 4 ? cv::IMREAD_REDUCED_COLOR_4
                            : reduction == 2 ? cv::IMREAD_REDUCED_COLOR_2
                                             : cv::IMREAD_COLOR;
    for (size_t k = 0; k < photos.size(); k++) {
        SCOPED_TRACE(testing::Message() << "photograph " << k);
        const std::vector<unsigned char> frame = Photographs::jpegOf(photos[k]);
        const cv::Mat ours = converted(V4L2_PIX_FMT_MJPEG, size, frame);
        cv::Mat reduced, full;
        for (auto [flags, target] : {std::pair<int, cv::Mat*>{reducedRead, &reduced}, {cv::IMREAD_COLOR, &full}}) {
            cv::Mat rgb;
            cv::cvtColor(cv::imdecode(frame, flags), rgb, cv::COLOR_BGR2RGB);
            cv::resize(rgb, *target, cv::Size(outputWidth, outputHeight), 0, 0, cv::INTER_AREA);
        }
        const Difference difference = differenceOf(ours, reduced);
        EXPECT_LE(difference.largest, 2);
        EXPECT_LT(difference.mean, 0.5);
        EXPECT_GE(cv::PSNR(ours, full), 40);
    }
}

TEST(YuyvBoxConverter, EveryBoxShapeAndOutputWidthMatchesOpenCvUpToRounding) {
    // Noise over the whole YUYV range (much of it converts past 0 or 255),
    // output widths with and without a remainder of 8, boxes 2 and 4 wide
    // and 1 to 4 high.
    for (int fx : {2, 4})
        for (int fy = 1; fy <= 4; fy++)
            for (int outputWidth : {8, 13, 40}) {
                SCOPED_TRACE(testing::Message() << "box " << fx << "x" << fy << ", width " << outputWidth);
                const int outputHeight = 5, width = outputWidth * fx, height = outputHeight * fy;
                if (!ofYuyvBoxConverter::handles(width, height, outputWidth, outputHeight))
                    GTEST_SKIP() << "this processor takes OpenCV's path";
                cv::Mat yuyv(height, width, CV_8UC2);
                cv::randu(yuyv, 0, 256);
                cv::Mat rgb, expected, ours(outputHeight, outputWidth, CV_8UC3);
                cv::cvtColor(yuyv, rgb, cv::COLOR_YUV2RGB_YUYV);
                cv::resize(rgb, expected, ours.size(), 0, 0, cv::INTER_AREA);
                ofYuyvBoxConverter::convert(yuyv.data, yuyv.step, width, height, ours.data, outputWidth, outputHeight);
                const Difference difference = differenceOf(ours, expected);
                EXPECT_LE(difference.largest, 2);
                EXPECT_LT(difference.mean, 0.5);
            }
}

INSTANTIATE_TEST_SUITE_P(CameraSizes, CaptureConversion,
                         testing::Values(cv::Size(640, 480), cv::Size(1280, 720), cv::Size(960, 720)),
                         [](const testing::TestParamInfo<cv::Size>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A YUYV picture is pairs of pixels; an odd width is refused at once, since
// OpenCV's conversion of one writes past its output (the fuzzer found it).
TEST(CaptureConversionFormats, YuyvOfOddWidthIsRefusedAndEvenWidthTaken) {
    ofV4l2FrameConverter converter;
    EXPECT_FALSE(converter.configure(V4L2_PIX_FMT_YUYV, 641, 480, 0, outputWidth, outputHeight));
    EXPECT_FALSE(converter.configure(V4L2_PIX_FMT_YUYV, 1, 1, 0, outputWidth, outputHeight));
    EXPECT_TRUE(converter.configure(V4L2_PIX_FMT_YUYV, 642, 480, 0, outputWidth, outputHeight));
    EXPECT_TRUE(converter.configure(V4L2_PIX_FMT_RGB24, 641, 480, 0, outputWidth, outputHeight));
}
