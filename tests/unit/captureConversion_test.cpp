// Camera frames of real photographs through the grabber's conversion, beside
// OpenCV's own calls for the same job: YUYV pictures may differ by rounding
// only (at most 2 per channel, mean difference under 0.5), MJPEG ones not at
// all. Sizes with whole factors take the grabber's own paths; 960x720 takes
// OpenCV's.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "Photographs.h"
#include "ofJpegDecoder.h"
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

// What OpenCV gives for an MJPEG frame: imdecode, then resize.
cv::Mat openCvsMjpeg(const std::vector<unsigned char>& frame, cv::Size output) {
    cv::Mat rgb, scaled;
    cv::cvtColor(cv::imdecode(frame, cv::IMREAD_COLOR), rgb, cv::COLOR_BGR2RGB);
    cv::resize(rgb, scaled, output, 0, 0,
               rgb.total() > static_cast<std::size_t>(output.area()) ? cv::INTER_AREA : cv::INTER_LINEAR);
    return scaled;
}

// MJPEG frames give OpenCV's picture byte for byte, on the box way (whole
// factors) and the general one (960x720).
TEST_P(CaptureConversion, MjpegIsWhatImdecodeAndResizeGive) {
    const cv::Size size = GetParam();
    const std::vector<cv::Mat> photos = Photographs::all(size.width, size.height);
    ASSERT_FALSE(photos.empty()) << "no photographs: run make test";
    for (size_t k = 0; k < photos.size(); k++) {
        SCOPED_TRACE(testing::Message() << "photograph " << k);
        const std::vector<unsigned char> frame = Photographs::jpegOf(photos[k]);
        const Difference difference = differenceOf(converted(V4L2_PIX_FMT_MJPEG, size, frame),
                                                   openCvsMjpeg(frame, cv::Size(outputWidth, outputHeight)));
        EXPECT_EQ(difference.largest, 0);
    }
}

// Noise over every colour (much of it converts past 0 or 255, and the chroma
// changes at every sample), each chroma sampling, boxes 2 and 4 wide and 1
// to 4 high, output widths with and without whole steps of the fast pass,
// heights whose chroma rows do not halve evenly, and pictures 4 pixels
// across (libjpeg repeats chroma of 2 samples instead of smoothing it).
// 4:2:2 and 4:2:0 go the box way where it handles the size, 4:4:4 the
// general one.
TEST(JpegDecoder, EveryBoxShapeAndSamplingIsWhatImdecodeAndResizeGive) {
    using Sampling = Photographs::ChromaSampling;
    cv::RNG random(12);
    for (Sampling sampling : {Sampling::halvedAcross, Sampling::halvedBothWays, Sampling::full})
        for (int fx : {2, 4})
            for (int fy = 1; fy <= 4; fy++)
                for (cv::Size output : {cv::Size(16, 5), cv::Size(13, 3), cv::Size(40, 7), cv::Size(2, 3)}) {
                    const cv::Size size(output.width * fx, output.height * fy);
                    SCOPED_TRACE(testing::Message()
                                 << "sampling " << static_cast<int>(sampling) << ", " << size.width << "x"
                                 << size.height << " to " << output.width << "x" << output.height);
                    cv::Mat noise(size, CV_8UC3);
                    random.fill(noise, cv::RNG::UNIFORM, 0, 256);
                    const std::vector<unsigned char> frame = Photographs::jpegOf(noise, sampling);
                    ofJpegDecoder decoder;
                    cv::Mat ours(output, CV_8UC3, cv::Scalar::all(0));
                    const auto result = decoder.decode(frame.data(), frame.size(), size.width, size.height, ours.data,
                                                       output.width, output.height);
                    const bool boxWay =
                        sampling != Sampling::full &&
                        ofYccBoxConverter::handles(size.width, size.height, output.width, output.height);
                    if (boxWay) {
                        ASSERT_EQ(result, ofJpegDecoder::Result::intoOutput);
                    } else {
                        ASSERT_EQ(result, ofJpegDecoder::Result::intoFullPicture);
                        cv::resize(decoder.fullPicture(), ours, output, 0, 0, cv::INTER_AREA);
                    }
                    EXPECT_EQ(differenceOf(ours, openCvsMjpeg(frame, output)).largest, 0);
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

// Boxes whose mean lies a quarter, a half and three quarters between two
// levels (luma 16 converts to 0, luma 17 to 1, grey chroma): OpenCV rounds
// each, and so must both ways here, the fast pass (the first 8 pixels of
// a row of 13) and the plain one (the other 5).
TEST(YuyvBoxConverter, BoxMeansAreRoundedLikeOpenCvsOnBothPaths) {
    const struct {
        int top[2], bottom[2]; // the lumas of a 2x2 box
    } boxes[] = {{{16, 16}, {16, 17}}, {{16, 17}, {16, 17}}, {{16, 17}, {17, 17}}};
    const int outputWidth = 13, outputHeight = 2, width = outputWidth * 2, height = outputHeight * 2;
    if (!ofYuyvBoxConverter::handles(width, height, outputWidth, outputHeight))
        GTEST_SKIP() << "this processor takes OpenCV's path";
    for (const auto& box : boxes) {
        SCOPED_TRACE(testing::Message() << box.top[0] << " " << box.top[1] << " / " << box.bottom[0] << " "
                                        << box.bottom[1]);
        cv::Mat yuyv(height, width, CV_8UC2, cv::Scalar::all(128));
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) yuyv.at<cv::Vec2b>(y, x)[0] = (y % 2 ? box.bottom : box.top)[x % 2];
        cv::Mat rgb, expected, ours(outputHeight, outputWidth, CV_8UC3, cv::Scalar::all(99));
        cv::cvtColor(yuyv, rgb, cv::COLOR_YUV2RGB_YUYV);
        cv::resize(rgb, expected, ours.size(), 0, 0, cv::INTER_AREA);
        ofYuyvBoxConverter::convert(yuyv.data, yuyv.step, width, height, ours.data, outputWidth, outputHeight);
        EXPECT_EQ(differenceOf(ours, expected).largest, 0) << "ours\n" << ours << "\nOpenCV's\n" << expected;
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
