// The frame kernels against the plain forms they replace: OpenCV's HSV bytes
// over the whole RGB cube, cv::flip for the oriented copy, per-pixel window
// tests for the mask, and the planes' masks for the masks made straight from
// RGB. Every SIMD level this processor runs is tried.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "ofxCvPixelKernels.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::vector<ofxCvSimd> levelsToTry() {
    std::vector<ofxCvSimd> levels{ofxCvSimd::none};
    if (ofxCvSimdLevel() != ofxCvSimd::none) levels.push_back(ofxCvSimdLevel());
    return levels;
}

Bytes randomBytes(std::size_t count, int seed) {
    Bytes bytes(count);
    cv::RNG rng(seed);
    rng.fill(bytes, cv::RNG::UNIFORM, 0, 256);
    return bytes;
}

// The masks as the planes give them (ofxCvWindowMask on cv::cvtColor's
// planes, checked against the plain window tests above) beside those of
// ofxCvRgbToHsvMasks on the same pixels: equal, byte for byte, for every
// window; and the pass writes no byte past `count` in any mask.
void expectMasksOfPlanes(const std::uint8_t* rgb, const Bytes (&planes)[3], int count,
                         const std::vector<ofxCvHsvWindow>& windows, ofxCvSimd level) {
    std::vector<Bytes> masks(windows.size(), Bytes(count + 1, 0xAB));
    std::vector<std::uint8_t*> targets;
    for (Bytes& mask : masks) targets.push_back(mask.data());
    ofxCvRgbToHsvMasks(rgb, count, windows.data(), static_cast<int>(windows.size()), targets.data(), level);
    Bytes expected(count);
    for (std::size_t k = 0; k < windows.size(); k++) {
        const ofxCvHsvWindow& w = windows[k];
        ofxCvWindowMask(planes[0].data(), planes[1].data(), planes[2].data(), count, w.hue, w.sat, w.bri,
                        expected.data(), false);
        for (int i = 0; i < count; i++)
            ASSERT_EQ(masks[k][i], expected[i])
                << "colour " << k << " of " << windows.size() << ", pixel " << i << " rgb (" << int(rgb[3 * i]) << ", "
                << int(rgb[3 * i + 1]) << ", " << int(rgb[3 * i + 2]) << "), hsv (" << int(planes[0][i]) << ", "
                << int(planes[1][i]) << ", " << int(planes[2][i]) << ")";
        ASSERT_EQ(masks[k][count], 0xAB) << "colour " << k << ": written past the pixels";
    }
}

// A window of the tracker's form around a target, the hue perhaps wrapping.
ofxCvHsvWindow windowAround(int hue, int sat, int bri, int hueWidth, int satWidth, int briWidth, bool hueWrap) {
    return {hueWrap ? ofxCvByteWindow::circular(hue - hueWidth, hue + hueWidth, 180)
                    : ofxCvByteWindow(hue - hueWidth, hue + hueWidth),
            ofxCvByteWindow(sat - satWidth, sat + satWidth), ofxCvByteWindow(bri - briWidth, bri + briWidth)};
}

} // namespace

TEST(PixelKernels, HsvPlanesAndMasksEqualCvtColorsForEveryRgbValue) {
    // One 256 x 256 slab of the cube per red value: green down, blue across.
    // The masks: eight colours at once, wide and narrow, a wrapped hue, an
    // empty window; and one colour alone.
    const std::vector<ofxCvHsvWindow> colours = {
        windowAround(60, 255, 255, 5, 5, 5, false),    windowAround(2, 200, 180, 6, 55, 75, true),
        windowAround(120, 128, 128, 30, 100, 100, false), windowAround(175, 90, 40, 10, 90, 40, true),
        windowAround(30, 0, 255, 180, 0, 100, false),  windowAround(90, 50, 60, 0, 0, 0, false),
        windowAround(0, 255, 0, 3, 255, 255, false),   {{5, 4}, {0, 255}, {0, 255}},
    };
    cv::Mat slab(256, 256, CV_8UC3), expected;
    Bytes planes[3] = {Bytes(256 * 256), Bytes(256 * 256), Bytes(256 * 256)};
    Bytes &hue = planes[0], &sat = planes[1], &bri = planes[2];
    for (ofxCvSimd level : levelsToTry()) {
        SCOPED_TRACE(ofxCvSimdName(level));
        for (int r = 0; r < 256; r++) {
            for (int g = 0; g < 256; g++)
                for (int b = 0; b < 256; b++) slab.at<cv::Vec3b>(g, b) = cv::Vec3b(r, g, b);
            cv::cvtColor(slab, expected, cv::COLOR_RGB2HSV);
            ofxCvRgbToHsvPlanes(slab.data, 256 * 256, hue.data(), sat.data(), bri.data(), level);
            for (int i = 0; i < 256 * 256; i++) {
                const cv::Vec3b want = expected.at<cv::Vec3b>(i / 256, i % 256);
                ASSERT_TRUE(hue[i] == want[0] && sat[i] == want[1] && bri[i] == want[2])
                    << "rgb (" << r << ", " << i / 256 << ", " << i % 256 << "): got (" << int(hue[i]) << ", "
                    << int(sat[i]) << ", " << int(bri[i]) << "), OpenCV (" << int(want[0]) << ", " << int(want[1])
                    << ", " << int(want[2]) << ")";
            }
            SCOPED_TRACE(testing::Message() << "red " << r);
            expectMasksOfPlanes(slab.data, planes, 256 * 256, colours, level);
            expectMasksOfPlanes(slab.data, planes, 256 * 256, {colours[1]}, level);
        }
    }
}

TEST(PixelKernels, ShortRunsConvertEveryPixelAndWriteNoFurther) {
    // Counts around the vector width, with a guard byte after each plane.
    const Bytes rgb = randomBytes(3 * 40, 4);
    for (ofxCvSimd level : levelsToTry()) {
        for (int count = 0; count <= 37; count++) {
            SCOPED_TRACE(testing::Message() << ofxCvSimdName(level) << ", " << count << " pixels");
            cv::Mat expected;
            cv::cvtColor(cv::Mat(1, std::max(count, 1), CV_8UC3, const_cast<std::uint8_t*>(rgb.data())), expected,
                         cv::COLOR_RGB2HSV);
            Bytes hue(count + 1, 0xAB), sat(count + 1, 0xAB), bri(count + 1, 0xAB);
            ofxCvRgbToHsvPlanes(rgb.data(), count, hue.data(), sat.data(), bri.data(), level);
            for (int i = 0; i < count; i++) {
                const cv::Vec3b want = expected.at<cv::Vec3b>(0, i);
                ASSERT_EQ(hue[i], want[0]);
                ASSERT_EQ(sat[i], want[1]);
                ASSERT_EQ(bri[i], want[2]);
            }
            EXPECT_EQ(hue[count], 0xAB);
            EXPECT_EQ(sat[count], 0xAB);
            EXPECT_EQ(bri[count], 0xAB);
        }
    }
}

TEST(PixelKernels, OrientedCopyEqualsCvFlipForEveryOrientationWidthAndStride) {
    const struct {
        ofxCvOrientation orientation;
        const char* name;
        int flipCode; // cv::flip's; 2 for a plain copy
    } orientations[] = {{ofxCvOrientation::mirror, "mirror", 1},
                        {ofxCvOrientation::none, "none", 2},
                        {ofxCvOrientation::flip, "flip", 0},
                        {ofxCvOrientation::rotate180, "rotate180", -1}};
    for (ofxCvSimd level : levelsToTry()) {
        for (const auto& turn : orientations) {
            // Widths around the vector steps; the rows' padding in bytes, of
            // the source and of the target, each of which may have none.
            struct Rows {
                int width, sourcePadding, targetPadding;
            };
            for (const Rows& rows : {Rows{1, 5, 7}, {2, 5, 7}, {3, 5, 7}, {5, 5, 7}, {6, 5, 7}, {7, 5, 7}, {8, 5, 7},
                                     {9, 5, 7}, {10, 5, 7}, {13, 5, 7}, {16, 5, 7}, {31, 5, 7}, {320, 5, 7},
                                     {641, 5, 7}, {7, 0, 0}, {320, 0, 0}, {320, 0, 7}, {320, 5, 0}}) {
                const int width = rows.width;
                SCOPED_TRACE(testing::Message() << ofxCvSimdName(level) << ", " << turn.name << ", width " << width
                                                << ", rows padded by " << rows.sourcePadding << " and "
                                                << rows.targetPadding);
                const int height = 3;
                const std::size_t sourceStride = 3 * width + rows.sourcePadding;
                const std::size_t targetStride = 3 * width + rows.targetPadding;
                const Bytes source = randomBytes(sourceStride * height, width);
                Bytes target(targetStride * height, 0xCD);
                ofxCvOrientRgbRows(source.data(), sourceStride, target.data(), targetStride, width, height,
                                   turn.orientation, level);
                const cv::Mat original(height, width, CV_8UC3, const_cast<std::uint8_t*>(source.data()),
                                       sourceStride);
                cv::Mat expected = original.clone();
                if (turn.flipCode != 2) cv::flip(original, expected, turn.flipCode);
                const cv::Mat result(height, width, CV_8UC3, target.data(), targetStride);
                EXPECT_EQ(cv::norm(result, expected, cv::NORM_INF), 0);
                for (int y = 0; y < height; y++)
                    for (std::size_t k = 3 * width; k < targetStride; k++)
                        ASSERT_EQ(target[y * targetStride + k], 0xCD) << "row padding written";
            }
        }
    }
}

TEST(PixelKernels, MaskIsSetExactlyWhereEveryPlaneLiesInItsWindow) {
    // Windows from the tracker's integer bounds, including bounds past 0 and
    // 255 and windows that pass nothing.
    const struct {
        int low[3], high[3];
    } cases[] = {
        {{55, 250, 250}, {65, 260, 260}}, {{-10, -10, -10}, {10, 10, 10}}, {{0, 0, 0}, {255, 255, 255}},
        {{100, 7, 200}, {100, 7, 200}},   {{-90, 0, 0}, {270, 255, 255}},  {{5, 0, 0}, {4, 255, 255}},
        {{0, -20, 0}, {179, -1, 255}},    {{0, 0, 256}, {255, 255, 300}},  {{128, 128, 128}, {255, 255, 255}},
    };
    // Planes of few distinct values, so that every window catches some.
    Bytes planes[3];
    for (int k = 0; k < 3; k++) {
        planes[k] = randomBytes(1000, 10 + k);
        for (std::size_t i = 0; i < planes[k].size(); i += 3) planes[k][i] = static_cast<std::uint8_t>(i % 2 * 255);
    }
    for (const auto& c : cases) {
        const ofxCvByteWindow windows[3] = {{c.low[0], c.high[0]}, {c.low[1], c.high[1]}, {c.low[2], c.high[2]}};
        for (const auto& [count, vector] : {std::pair{0, true}, {1, true}, {15, true}, {16, true}, {17, true},
                                            {999, true}, {17, false}, {999, false}}) {
            SCOPED_TRACE(testing::Message() << "window low " << c.low[0] << "," << c.low[1] << "," << c.low[2] << ", "
                                            << count << " pixels, " << (vector ? "vector" : "plain"));
            Bytes mask(count + 1, 0xAB);
            ofxCvWindowMask(planes[0].data(), planes[1].data(), planes[2].data(), count, windows[0], windows[1],
                            windows[2], mask.data(), vector);
            for (int i = 0; i < count; i++) {
                bool passes = true;
                for (int k = 0; k < 3; k++) passes = passes && planes[k][i] >= c.low[k] && planes[k][i] <= c.high[k];
                ASSERT_EQ(mask[i], passes ? 255 : 0) << "at " << i;
            }
            EXPECT_EQ(mask[count], 0xAB);
        }
    }
}

TEST(PixelKernels, CircularHueWindowPassesEveryHueWithinTheHalfWidthAroundTheCircle) {
    // Every target and half-width the controls reach, over every byte value
    // of the hue plane (twice, to fill whole vector steps and a tail), with a
    // saturation window that cuts some pixels out: the vector and plain forms
    // give the same bytes, and on the hue circle exactly the hues whose
    // distance around it is within the half-width pass.
    constexpr int period = 180;
    const int count = 2 * 256 + 7;
    Bytes hue(count), sat = randomBytes(count, 21), bri(count, 255);
    for (int i = 0; i < count; i++) hue[i] = static_cast<std::uint8_t>(i % 256);
    const ofxCvByteWindow satWindow(60, 200), briWindow(0, 255);
    Bytes vectorMask(count), plainMask(count);
    for (int target = 0; target <= 180; target++) {
        for (int width = 0; width <= 180; width++) {
            const ofxCvByteWindow hueWindow = ofxCvByteWindow::circular(target - width, target + width, period);
            ofxCvWindowMask(hue.data(), sat.data(), bri.data(), count, hueWindow, satWindow, briWindow,
                            vectorMask.data(), true);
            ofxCvWindowMask(hue.data(), sat.data(), bri.data(), count, hueWindow, satWindow, briWindow,
                            plainMask.data(), false);
            ASSERT_EQ(vectorMask, plainMask) << "target " << target << ", half-width " << width;
            for (int i = 0; i < count; i++) {
                if (hue[i] >= period) continue;
                const int apart = std::abs(hue[i] - target % period);
                const bool near = std::min(apart, period - apart) <= width;
                ASSERT_EQ(plainMask[i], near && satWindow.passes(sat[i]) ? 255 : 0)
                    << "target " << target << ", half-width " << width << ", hue " << int(hue[i]);
            }
        }
    }
}

TEST(PixelKernels, CircularWindowsOfTheExampleAndTheEdges) {
    const struct {
        int low, high;
        std::vector<int> passing; // of 0..179
    } cases[] = {
        {-3, 7, {0, 1, 2, 3, 4, 5, 6, 7, 177, 178, 179}},
        {175, 185, {175, 176, 177, 178, 179, 0, 1, 2, 3, 4, 5}}, // a target of 180 is hue 0
        {10, 12, {10, 11, 12}},
        {179, 179, {179}},
        {5, 4, {}},
    };
    for (const auto& c : cases) {
        const ofxCvByteWindow window = ofxCvByteWindow::circular(c.low, c.high, 180);
        std::vector<int> passing;
        for (int h = 0; h < 180; h++)
            if (window.passes(static_cast<std::uint8_t>(h))) passing.push_back(h);
        std::vector<int> expected = c.passing;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(passing, expected) << "[" << c.low << ", " << c.high << "]";
    }
    // As wide as the circle: every byte.
    const ofxCvByteWindow whole = ofxCvByteWindow::circular(-90, 89, 180);
    for (int v = 0; v < 256; v++) ASSERT_TRUE(whole.passes(static_cast<std::uint8_t>(v)));
}

TEST(PixelKernels, MasksFromRgbEqualThePlanesMasksForEveryTargetWidthAndWrap) {
    // Every hue target and half-width the controls reach, wrapped and not,
    // eight colours to a pass, each with its own saturation and brightness
    // window (widths 0 to 100 around random targets, sometimes past 0 and
    // 255), over pixels of every hue: random ones, and runs of one colour so
    // that whole steps pass or fail together. Pixel counts around the
    // vectors' steps and tails; a few passes of one colour alone.
    Bytes rgb = randomBytes(3 * 1200, 31);
    for (int i = 600; i < 1200; i += 40) {
        const cv::Vec3b run(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
        for (int j = 0; j < 40; j++) std::memcpy(&rgb[3 * (i + j)], &run[0], 3);
    }
    Bytes planes[3] = {Bytes(1200), Bytes(1200), Bytes(1200)};
    ofxCvRgbToHsvPlanes(rgb.data(), 1200, planes[0].data(), planes[1].data(), planes[2].data(), ofxCvSimd::none);
    cv::RNG rng(32);
    const int counts[] = {1, 15, 16, 17, 31, 32, 33, 34, 35, 63, 66, 1200};
    int pass = 0;
    for (ofxCvSimd level : levelsToTry()) {
        std::vector<ofxCvHsvWindow> colours;
        for (int wrap = 0; wrap < 2; wrap++)
            for (int target = 0; target <= 180; target++)
                for (int width = 0; width <= 180; width += (width < 12 || width > 170 ? 1 : 7)) {
                    colours.push_back(windowAround(target, rng.uniform(0, 256), rng.uniform(0, 256), width,
                                                   rng.uniform(0, 101), rng.uniform(0, 101), wrap != 0));
                    if (colours.size() < ofxCvMaxHsvWindows) continue;
                    const int count = counts[pass++ % std::size(counts)];
                    SCOPED_TRACE(testing::Message() << ofxCvSimdName(level) << ", " << count << " pixels, up to target "
                                                    << target << ", half-width " << width << (wrap ? ", wrapped" : ""));
                    expectMasksOfPlanes(rgb.data(), planes, count, colours, level);
                    if (pass % 50 == 0) expectMasksOfPlanes(rgb.data(), planes, count, {colours[0]}, level);
                    colours.clear();
                }
    }
}

TEST(PixelKernels, MasksFromRgbTakeOneToEightColoursAndIgnoreOtherCounts) {
    const Bytes rgb = randomBytes(3 * 100, 41);
    Bytes planes[3] = {Bytes(100), Bytes(100), Bytes(100)};
    ofxCvRgbToHsvPlanes(rgb.data(), 100, planes[0].data(), planes[1].data(), planes[2].data(), ofxCvSimd::none);
    std::vector<ofxCvHsvWindow> colours;
    for (int k = 0; k < ofxCvMaxHsvWindows; k++) colours.push_back(windowAround(22 * k, 128, 128, 20, 128, 128, true));
    for (ofxCvSimd level : levelsToTry())
        for (int n = 1; n <= ofxCvMaxHsvWindows; n++) {
            SCOPED_TRACE(testing::Message() << ofxCvSimdName(level) << ", " << n << " colours");
            expectMasksOfPlanes(rgb.data(), planes, 100, {colours.begin(), colours.begin() + n}, level);
        }
    // No colours or too many: nothing written.
    std::vector<Bytes> masks(ofxCvMaxHsvWindows + 1, Bytes(100, 0xAB));
    std::vector<std::uint8_t*> targets;
    for (Bytes& mask : masks) targets.push_back(mask.data());
    colours.push_back(colours[0]);
    for (ofxCvSimd level : levelsToTry())
        for (int n : {0, -1, ofxCvMaxHsvWindows + 1}) ofxCvRgbToHsvMasks(rgb.data(), 100, colours.data(), n, targets.data(), level);
    for (const Bytes& mask : masks) EXPECT_EQ(mask, Bytes(100, 0xAB));
}
