// The addon's image buffers: allocation, pixel access, copy, flip, HSV
// conversion, channel split, ROI, and the log lines of their error paths.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "ofxCvColorImage.h"
#include "ofxCvGrayscaleImage.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The image's pixels as packed bytes, read through its cv::Mat.
Bytes packedPixels(ofxCvImage& image) {
    // Goes row by row through ptr, which skips the padding at the row ends. It covers the whole
    // image whatever the ROI, and does not use getPixels, which is itself under test.
    const cv::Mat& mat = image.getCvImage();
    Bytes bytes;
    for (int y = 0; y < mat.rows; y++) bytes.insert(bytes.end(), mat.ptr(y), mat.ptr(y) + mat.cols * mat.channels());
    return bytes;
}

// Values wrap after 255: the 257th byte of a sequence starting at 1 is 1 again.
Bytes sequence(size_t count, int first = 1) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; i++) bytes[i] = static_cast<unsigned char>(first + i);
    return bytes;
}

void fillRandom(ofxCvImage& image, int seed) {
    // The same seed gives the same pixels. The upper bound 256 is exclusive, so bytes cover 0 to
    // 255.
    cv::RNG rng(seed);
    rng.fill(image.getCvImage(), cv::RNG::UNIFORM, 0, 256);
}

} // namespace

TEST(CvImage, UnallocatedImageHasNoSizeAndEachOperationLogsOneLine) {
    ofxCvGrayscaleImage grey;
    ofxCvColorImage colour;
    EXPECT_FALSE(grey.isAllocated());
    EXPECT_EQ(grey.getWidth(), 0.0f);
    EXPECT_EQ(grey.getHeight(), 0.0f);
    EXPECT_EQ(grey.getROI(), ofRectangle(0, 0, 0, 0));
    EXPECT_TRUE(grey.getCvImage().empty());

    // A real 4x4 buffer, so the missing allocation is the one thing wrong with the setFromPixels
    // call.
    const Bytes pixels(16, 7);
    const struct {
        const char* operation;
        std::function<void()> call;
    } cases[] = {
        {"getPixels", [&] { EXPECT_EQ(grey.getPixels(), nullptr); }},
        {"setFromPixels", [&] { grey.setFromPixels(pixels.data(), 4, 4); }},
        {"mirror", [&] { grey.mirror(true, true); }},
        {"setROI", [&] { grey.setROI(ofRectangle(0, 0, 2, 2)); }},
        {"draw", [&] { grey.draw(0, 0); }},
        {"convertRgbToHsv", [&] { colour.convertRgbToHsv(); }},
        {"convertToGrayscalePlanarImages", [&] { colour.convertToGrayscalePlanarImages(grey, grey, grey); }},
    };
    for (const auto& c : cases) {
        // Comparing the whole captured text also catches a second line from the same call.
        EXPECT_EQ(CapturedOutput::of(c.call).err,
                  std::string("OF: OF_LOG_ERROR: in ") + c.operation + ", image not allocated\n");
    }
    // None of the refused calls may have allocated the image as a side effect.
    EXPECT_FALSE(grey.isAllocated());
}

TEST(CvImage, AllocateGivesSizeWholeRoiAndFourByteRows) {
    ofxCvGrayscaleImage grey;
    grey.allocate(3, 2);
    EXPECT_EQ(grey.getWidth(), 3.0f);
    EXPECT_EQ(grey.getHeight(), 2.0f);
    EXPECT_EQ(grey.getROI(), ofRectangle(0, 0, 3, 2));
    // Three one-byte pixels take 3 bytes and are padded to 4. In the colour image below, five
    // pixels of 3 bytes take 15 and are padded to 16.
    EXPECT_EQ(grey.getCvImage().step[0], 4u);
    EXPECT_EQ(grey.getCvImage().type(), CV_8UC1);

    ofxCvColorImage colour;
    colour.allocate(5, 2);
    EXPECT_EQ(colour.getCvImage().step[0], 16u);
    EXPECT_EQ(colour.getCvImage().type(), CV_8UC3);

    EXPECT_EQ(CapturedOutput::of([&] { grey.allocate(0, 4); }).err,
              "OF: OF_LOG_ERROR: in allocate, invalid size 0x4\n");
    // The refused allocate leaves the earlier 3x2 buffer in place.
    EXPECT_EQ(grey.getWidth(), 3.0f);

    grey.clear();
    EXPECT_EQ(grey.getWidth(), 0.0f);
    EXPECT_FALSE(grey.isAllocated());
}

TEST(CvImage, SetFromPixelsCopiesPackedBytesIntoPaddedRows) {
    ofxCvColorImage colour;
    colour.allocate(3, 2); // 9 bytes a row, stored in 12
    const Bytes pixels = sequence(18);
    colour.setFromPixels(pixels.data(), 3, 2);
    EXPECT_EQ(packedPixels(colour), pixels);
    // The storage holds 2 * 12 = 24 bytes, yet getPixels has to present the 18 pixel bytes without
    // the gaps between rows.
    EXPECT_EQ(Bytes(colour.getPixels(), colour.getPixels() + 18), pixels);
}

TEST(CvImage, SetFromPixelsWithOtherSizeLogsAndLeavesImage) {
    ofxCvGrayscaleImage grey;
    grey.allocate(4, 2);
    const Bytes before = sequence(8);
    grey.setFromPixels(before.data(), 4, 2);
    // Ten bytes are enough for the largest size tried, 5x2.
    const Bytes other(10, 99);
    // The size 2x4 has the same 8 bytes as the 4x2 image, so comparing byte counts would not be
    // enough: width and height must each match.
    for (const auto& size : {std::pair{5, 2}, std::pair{4, 1}, std::pair{2, 4}}) {
        EXPECT_EQ(CapturedOutput::of([&] { grey.setFromPixels(other.data(), size.first, size.second); }).err,
                  "OF: OF_LOG_ERROR: in setFromPixels, size mismatch\n");
        EXPECT_EQ(packedPixels(grey), before);
    }
}

TEST(CvImage, GetPixelsIsOwnStorageOnlyForPackedRows) {
    const struct {
        int channels, width;
        bool ownBytes;
    } cases[] = {{1, 4, true}, {1, 320, true}, {1, 3, false}, {3, 4, true}, {3, 3, false}, {3, 320, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, width " << c.width);
        ofxCvGrayscaleImage grey;
        ofxCvColorImage colour;
        // The cast gives both branches the common base type; the conditional operator would not
        // find it by itself from the two image classes.
        ofxCvImage& image = c.channels == 1 ? static_cast<ofxCvImage&>(grey) : colour;
        image.allocate(c.width, 2);
        const Bytes pixels = sequence(c.width * 2 * c.channels);
        image.setFromPixels(pixels.data(), c.width, 2);

        unsigned char* view = image.getPixels();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(Bytes(view, view + pixels.size()), pixels);
        // No sequence in the table ends in 0 (the longest, 1920 bytes, ends in 1920 mod 256 =
        // 128), so a 0 found in the image afterwards can come from this write alone.
        view[pixels.size() - 1] = 0; // last byte of the last pixel
        const unsigned char stored = packedPixels(image).back();
        // With packed rows the write reaches the image. With padded rows it stays in a separate
        // copy, and the image keeps its byte.
        EXPECT_EQ(stored == 0, c.ownBytes);
        EXPECT_EQ(view == image.getCvImage().data, c.ownBytes);
    }
}

TEST(CvImage, PackedCopyIsRefreshedAtEachCall) {
    ofxCvGrayscaleImage grey;
    grey.allocate(3, 2);
    const Bytes first = sequence(6), second = sequence(6, 50);
    grey.setFromPixels(first.data(), 3, 2);
    // At width 3 the rows are padded, so the 200 lands in the packed copy. The next getPixels must
    // build that copy afresh from the second sequence instead of returning the old one.
    grey.getPixels()[0] = 200;
    grey.setFromPixels(second.data(), 3, 2);
    const unsigned char* view = grey.getPixels();
    EXPECT_EQ(Bytes(view, view + 6), second);
}

TEST(CvImage, MirrorFlipsInItsFourModes) {
    // 3x2 image:  1 2 3
    //             4 5 6
    const struct {
        bool vertically, horizontally;
        Bytes expected;
    } cases[] = {
        {false, false, {1, 2, 3, 4, 5, 6}},
        {true, false, {4, 5, 6, 1, 2, 3}},
        {false, true, {3, 2, 1, 6, 5, 4}},
        {true, true, {6, 5, 4, 3, 2, 1}},
    };
    for (const auto& c : cases) {
        ofxCvGrayscaleImage grey;
        grey.allocate(3, 2);
        grey.setFromPixels(sequence(6).data(), 3, 2);
        // The first flag swaps rows from top to bottom, the second swaps columns from left to
        // right; both together turn the image by half a turn.
        grey.mirror(c.vertically, c.horizontally);
        EXPECT_EQ(packedPixels(grey), c.expected) << c.vertically << c.horizontally;
    }
}

TEST(CvImage, MirrorInPlaceMatchesCopyingFlipOnLargeImages) {
    for (int flipCode : {0, 1, -1}) {
        ofxCvColorImage colour;
        colour.allocate(320, 240);
        fillRandom(colour, flipCode + 10);
        cv::Mat expected;
        // The expected image is made first, because mirror overwrites the pixels it reads.
        cv::flip(colour.getCvImage(), expected, flipCode);
        // Translates OpenCV's flip code into the two flags: 0 becomes (true, false), 1 becomes
        // (false, true) and -1 becomes (true, true).
        colour.mirror(flipCode <= 0, flipCode != 0);
        EXPECT_EQ(cv::norm(colour.getCvImage(), expected, cv::NORM_INF), 0) << flipCode;
    }
}

TEST(CvImage, MirrorActsOnTheRoiOnly) {
    ofxCvGrayscaleImage grey;
    grey.allocate(4, 2);
    grey.setFromPixels(sequence(8).data(), 4, 2);
    // The ROI covers the two middle columns: 2 3 becomes 3 2 and 6 7 becomes 7 6, while the outer
    // columns 1 5 and 4 8 stay.
    grey.setROI(ofRectangle(1, 0, 2, 2));
    grey.mirror(false, true);
    EXPECT_EQ(packedPixels(grey), (Bytes{1, 3, 2, 4, 5, 7, 6, 8}));
}

TEST(CvImage, AssignmentCopiesRoiToRoiOrLogsMismatch) {
    ofxCvGrayscaleImage source, target;
    source.allocate(4, 4);
    target.allocate(3, 3);
    source.setFromPixels(sequence(16).data(), 4, 4);
    target.setFromPixels(Bytes(9, 0).data(), 3, 3);

    source.setROI(ofRectangle(2, 2, 2, 2)); // 11 12 / 15 16
    // The two ROIs have the same size but lie at different places, so the pixels have to move: 11
    // 12 goes to the start of the target's second row and 15 16 to the start of its third.
    target.setROI(ofRectangle(0, 1, 2, 2));
    target = source;
    EXPECT_EQ(packedPixels(target), (Bytes{0, 0, 0, 11, 12, 0, 15, 16, 0}));

    // The source ROI is still 2x2 and the target's is now 3x3. The assignment has to be refused
    // without writing any of the pixels.
    target.setROI(ofRectangle(0, 0, 3, 3));
    const Bytes before = packedPixels(target);
    EXPECT_EQ(CapturedOutput::of([&] { target = source; }).err, "OF: OF_LOG_ERROR: in =, ROI mismatch\n");
    EXPECT_EQ(packedPixels(target), before);
}

TEST(CvImage, ColourAssignmentCopiesWholeImages) {
    ofxCvColorImage source, target;
    // Rows of 15 bytes are stored in 16, so the copy is tested with padding present.
    source.allocate(5, 3);
    target.allocate(5, 3);
    fillRandom(source, 3);
    target = source;
    EXPECT_EQ(packedPixels(target), packedPixels(source));
}

TEST(CvImage, ConvertRgbToHsvGivesOpenCvHsvInPlace) {
    // OpenCV stores the hue of 8-bit images halved, so that 360 degrees fit in a byte: yellow at
    // 60 degrees gives 30, green at 120 gives 60 and blue at 240 gives 120. Black has neither hue
    // nor saturation, so all three bytes are 0.
    const struct {
        Bytes rgb, hsv;
    } cases[] = {
        {{255, 0, 0}, {0, 255, 255}},   {{255, 255, 0}, {30, 255, 255}}, {{0, 255, 0}, {60, 255, 255}},
        {{0, 0, 255}, {120, 255, 255}}, {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        ofxCvColorImage colour;
        colour.allocate(1, 1);
        colour.setFromPixels(c.rgb.data(), 1, 1);
        colour.convertRgbToHsv();
        EXPECT_EQ(packedPixels(colour), c.hsv) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    }

    // In place must agree with OpenCV's own conversion into a fresh image.
    ofxCvColorImage frame;
    frame.allocate(320, 240);
    fillRandom(frame, 7);
    cv::Mat expected;
    // Computed before the call under test, which replaces the RGB bytes by their HSV values.
    cv::cvtColor(frame.getCvImage(), expected, cv::COLOR_RGB2HSV);
    frame.convertRgbToHsv();
    EXPECT_EQ(cv::norm(frame.getCvImage(), expected, cv::NORM_INF), 0);
}

TEST(CvImage, SplitWritesEachByteIntoItsPlaneOrLogsMismatch) {
    ofxCvColorImage colour;
    colour.allocate(3, 2);
    colour.setFromPixels(sequence(18).data(), 3, 2);
    ofxCvGrayscaleImage first, second, third;
    for (ofxCvGrayscaleImage* plane : {&first, &second, &third}) plane->allocate(3, 2);
    // The bytes of a pixel are dealt out in order: the first pixel 1, 2, 3 puts 1 in the first
    // plane, 2 in the second and 3 in the third. Across each plane the values therefore rise by 3.
    colour.convertToGrayscalePlanarImages(first, second, third);
    EXPECT_EQ(packedPixels(first), (Bytes{1, 4, 7, 10, 13, 16}));
    EXPECT_EQ(packedPixels(second), (Bytes{2, 5, 8, 11, 14, 17}));
    EXPECT_EQ(packedPixels(third), (Bytes{3, 6, 9, 12, 15, 18}));

    ofxCvGrayscaleImage small;
    small.allocate(2, 2);
    // Gives the 2x2 plane known content, so that the check after the refused split has something
    // to compare with.
    const Bytes zeros(4, 0);
    small.setFromPixels(zeros.data(), 2, 2);
    const Bytes firstBefore = packedPixels(first);
    EXPECT_EQ(CapturedOutput::of([&] { colour.convertToGrayscalePlanarImages(first, small, third); }).err,
              "OF: OF_LOG_ERROR: in convertToGrayscalePlanarImages, ROI/size mismatch\n");
    EXPECT_EQ(packedPixels(first), firstBefore);
    EXPECT_EQ(packedPixels(small), zeros);
}

TEST(CvImage, SetRoiIsClampedToTheImage) {
    const float inf = std::numeric_limits<float>::infinity();
    ofxCvGrayscaleImage grey;
    grey.allocate(4, 4);
    // The requested rectangle is cut to the part inside the 4x4 image. For (-2, -1, 5, 3) the
    // right edge is -2 + 5 = 3 and the bottom -1 + 3 = 2, which leaves (0, 0, 3, 2). For (3, 3,
    // 10, 10) the edges at 13 stop at 4, which leaves a single pixel.
    const struct {
        ofRectangle requested, applied;
    } cases[] = {
        {{1, 1, 2, 2}, {1, 1, 2, 2}},
        {{-2, -1, 5, 3}, {0, 0, 3, 2}},
        {{3, 3, 10, 10}, {3, 3, 1, 1}},
        // Values no int holds are clamped as floats, never converted first.
        {{-1e20f, -1e20f, 1e30f, inf}, {0, 0, 4, 4}},
        {{1, 2, 3e38f, 3e38f}, {1, 2, 3, 2}},
    };
    for (const auto& c : cases) {
        grey.setROI(c.requested);
        EXPECT_EQ(grey.getROI(), c.applied);
    }
    // A valid ROI that differs from the whole image, so the check at the end can tell that the
    // refused calls neither changed nor reset it.
    grey.setROI(ofRectangle(3, 3, 1, 1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // None of these overlaps the image: the first starts to the right of it, two contain NaN, and
    // the last two lie at infinity, where adding a finite width does not bring an edge back.
    for (const ofRectangle& missing : {ofRectangle(5, 0, 2, 2), ofRectangle(nan, 0, 2, 2), ofRectangle(0, 0, 2, nan),
                                       ofRectangle(inf, inf, 1, 1), ofRectangle(-inf, 0, 1e30f, -inf)}) {
        // rfind with start position 0 returns 0 exactly when the text begins with the given
        // prefix. The rest of the line is left out here, as it prints infinities and NaNs; the
        // complete wording is checked once below with ordinary numbers.
        EXPECT_EQ(
            CapturedOutput::of([&] { grey.setROI(missing); }).err.rfind("OF: OF_LOG_ERROR: in setROI, region (", 0),
            0u);
    }
    EXPECT_EQ(CapturedOutput::of([&] { grey.setROI(ofRectangle(5, 0, 2, 2)); }).err,
              "OF: OF_LOG_ERROR: in setROI, region (5, 0, 2, 2) outside the 4x4 image\n");
    EXPECT_EQ(grey.getROI(), ofRectangle(3, 3, 1, 1));
    // getCvImage still gives the full width although the ROI is one pixel wide.
    EXPECT_EQ(grey.getCvImage().cols, 4);
}
