// The blob finder: area window, sort and cap, blob figures in both contour
// modes, holes, ROI, image border, reuse of its search image; and a property
// check of every returned figure against the returned points on random masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "CapturedOutput.h"
#include "ofxCvContourFinder.h"
#include "ofxCvGrayscaleImage.h"

namespace {

// A w x h mask, all zero.
class Mask : public ofxCvGrayscaleImage {
public:
    // The zeroing is explicit, so a test does not depend on what allocate leaves in the pixels.
    Mask(int w, int h) {
        allocate(w, h);
        getCvImage().setTo(0);
    }
    // Later fills overwrite earlier ones, so a fill with value 0 cuts a hole into a square drawn
    // before it. The rectangle must lie inside the mask, because OpenCV raises an error for a
    // submatrix that reaches outside.
    Mask& fill(int x, int y, int w, int h, unsigned char value = 255) {
        getCvImage()(cv::Rect(x, y, w, h)).setTo(value);
        // The pixels were written through the cv::Mat, past the image's own methods, so the image
        // has to be told.
        flagImageChanged();
        return *this;
    }
};

// The tests fill this by position, so the order of the members matters: {50, 1000, 1} sets
// minArea, maxArea and maxBlobs and leaves findHoles false and approximate true.
struct Search {
    int minArea = 50, maxArea = 1000, maxBlobs = 10;
    bool findHoles = false, approximate = true;
};

int run(ofxCvContourFinder& finder, Mask& mask, const Search& s) {
    return finder.findContours(mask, s.minArea, s.maxArea, s.maxBlobs, s.findHoles, s.approximate);
}

// Keeps the finder's order, so comparing the result with a list checks the sorting as well as the
// values.
std::vector<float> areas(const ofxCvContourFinder& finder) {
    std::vector<float> result;
    for (const ofxCvBlob& blob : finder.blobs) result.push_back(blob.area);
    return result;
}

} // namespace

TEST(ContourFinder, BeforeAnySearchIsEmptyWithSizeZero) {
    ofxCvContourFinder finder;
    EXPECT_EQ(finder.getWidth(), 0.0f);
    EXPECT_EQ(finder.getHeight(), 0.0f);
    EXPECT_EQ(finder.blobCount, 0);
    EXPECT_TRUE(finder.blobs.empty());
}

TEST(ContourFinder, AllZeroMaskGivesNoBlobAndTakesTheSize) {
    ofxCvContourFinder finder;
    Mask mask(32, 24);
    // The empty braces stand for a Search with its defaults: areas between 50 and 1000, at most 10
    // blobs, no holes, approximated contours.
    EXPECT_EQ(run(finder, mask, {}), 0);
    EXPECT_TRUE(finder.blobs.empty());
    EXPECT_EQ(finder.getWidth(), 32.0f);
    EXPECT_EQ(finder.getHeight(), 24.0f);
}

TEST(ContourFinder, SquareFiguresInBothContourModes) {
    const struct {
        bool approximate;
        // A 10x10 square has 4 * 9 = 36 border pixels, and without approximation each is a point.
        // Approximation keeps the ends of straight runs, here the 4 corners.
        int pointCount;
    } cases[] = {{true, 4}, {false, 36}};
    for (const auto& c : cases) {
        ofxCvContourFinder finder;
        Mask mask(40, 30);
        mask.fill(5, 5, 10, 10);
        Search search;
        search.approximate = c.approximate;
        ASSERT_EQ(run(finder, mask, search), 1);
        const ofxCvBlob& blob = finder.blobs[0];
        // The contour runs through pixel centres, from 5 to 14 on both axes, so its sides are 9
        // long: area 9 * 9 = 81, perimeter 4 * 9 = 36. The bounding rectangle counts whole pixels
        // and is therefore 10 wide. The centroid is the midpoint, (5 + 14) / 2 = 9.5.
        EXPECT_EQ(blob.area, 81.0f);
        EXPECT_EQ(blob.perimeter, 36.0f);
        EXPECT_EQ(blob.boundingRect, ofRectangle(5, 5, 10, 10));
        EXPECT_EQ(blob.centroid, ofVec3f(9.5f, 9.5f, 0));
        EXPECT_FALSE(blob.isHole);
        EXPECT_EQ(blob.pointCount, c.pointCount);
        EXPECT_EQ(static_cast<int>(blob.points.size()), c.pointCount);
        EXPECT_EQ(blob.points[0].z, 0.0f);
    }
}

TEST(ContourFinder, AreaWindowIsExclusiveAndCapComesAfterTheSort) {
    // The 64-area square (9x9) comes first in scan order, the 81-area one (10x10) second.
    const struct {
        const char* name;
        Search search;
        std::vector<float> expected;
    } cases[] = {
        {"both inside", {50, 1000, 10}, {81, 64}},
        {"cap keeps the largest", {50, 1000, 1}, {81}},
        {"no cap", {50, 1000, 0}, {}},
        {"negative cap", {50, 1000, -3}, {}},
        {"area equal to minArea", {64, 1000, 10}, {81}},
        {"area equal to maxArea", {50, 81, 10}, {64}},
        {"minArea equal to maxArea", {64, 64, 10}, {}},
        {"minArea above maxArea", {100, 50, 10}, {}},
    };
    for (const auto& c : cases) {
        ofxCvContourFinder finder;
        Mask mask(60, 40);
        // By the rule (w - 1) * (h - 1) the squares have areas 8 * 8 = 64 and 9 * 9 = 81. The
        // limits in the table sit exactly on these values to show that an area equal to a limit is
        // dropped.
        mask.fill(2, 2, 9, 9).fill(30, 20, 10, 10);
        EXPECT_EQ(run(finder, mask, c.search), static_cast<int>(c.expected.size())) << c.name;
        EXPECT_EQ(finder.blobCount, static_cast<int>(finder.blobs.size())) << c.name;
        EXPECT_EQ(areas(finder), c.expected) << c.name;
    }
}

TEST(ContourFinder, RectangleOfAreaFiftyIsBelowTheWindow) {
    ofxCvContourFinder finder;
    Mask mask(30, 30);
    mask.fill(5, 5, 6, 11); // (6-1) * (11-1) = 50
    EXPECT_EQ(run(finder, mask, {50, 1000, 1}), 0);
    // The same mask with the lower limit one less lets the rectangle in, which shows that the
    // limit alone kept it out of the search before.
    EXPECT_EQ(run(finder, mask, {49, 1000, 1}), 1);
    EXPECT_EQ(finder.blobs[0].area, 50.0f);
}

TEST(ContourFinder, HoleBordersCompeteOnlyWhenAsked) {
    // A 20x20 square with a 10x10 hole: the outer border has area 19 * 19;
    // the hole border runs through the ring's innermost pixels, an 12x12
    // box with its four corners cut: 11 * 11 - 4 * 0.5 = 119.
    ofxCvContourFinder finder;
    Mask mask(40, 40);
    // The square covers pixels 5 to 24 and the hole 10 to 19, so the ring's innermost pixels lie
    // at 9 and 20. That gives the hole border its box at (9, 9), 12 pixels wide.
    mask.fill(5, 5, 20, 20).fill(10, 10, 10, 10, 0);

    Search search{50, 1000, 10};
    ASSERT_EQ(run(finder, mask, search), 1);
    EXPECT_EQ(finder.blobs[0].area, 361.0f);
    EXPECT_FALSE(finder.blobs[0].isHole);

    // Same mask and same limits: the hole border joins the result as a blob of its own, sorted by
    // area behind the outer border, 361 before 119.
    search.findHoles = true;
    ASSERT_EQ(run(finder, mask, search), 2);
    EXPECT_EQ(finder.blobs[0].area, 361.0f);
    EXPECT_FALSE(finder.blobs[0].isHole);
    EXPECT_EQ(finder.blobs[1].area, 119.0f);
    EXPECT_TRUE(finder.blobs[1].isHole);
    EXPECT_EQ(finder.blobs[1].boundingRect, ofRectangle(9, 9, 12, 12));

    search.minArea = 200; // the hole border falls out of the window
    EXPECT_EQ(run(finder, mask, search), 1);
}

TEST(ContourFinder, RoiSearchIsRelativeToTheRoi) {
    ofxCvContourFinder finder;
    Mask mask(60, 50);
    mask.fill(20, 15, 10, 10).fill(2, 2, 9, 9); // the second lies outside the ROI
    // Blob coordinates count from the ROI's corner: the square at (20, 15) is reported at (20 -
    // 10, 15 - 10) = (10, 5), and its centroid at (10 + 4.5, 5 + 4.5). The finder's width and
    // height remain those of the whole image.
    mask.setROI(ofRectangle(10, 10, 40, 30));
    ASSERT_EQ(run(finder, mask, {}), 1);
    const ofxCvBlob& blob = finder.blobs[0];
    EXPECT_EQ(blob.boundingRect, ofRectangle(10, 5, 10, 10));
    EXPECT_EQ(blob.centroid, ofVec3f(14.5f, 9.5f, 0));
    EXPECT_EQ(blob.points[0], ofVec3f(10, 5, 0));
    EXPECT_EQ(finder.getWidth(), 60.0f);
    EXPECT_EQ(finder.getHeight(), 50.0f);
}

TEST(ContourFinder, ImageBorderCountsAsBackground) {
    const struct {
        ofRectangle roi;
        ofRectangle expectedBox;
    } cases[] = {
        {{0, 0, 20, 20}, {1, 1, 9, 9}}, // the whole image
        {{5, 5, 15, 15}, {1, 1, 4, 4}}, // the ROI's border, not the image's
    };
    for (const auto& c : cases) {
        ofxCvContourFinder finder;
        Mask mask(20, 20);
        // The square touches the top and left edges, and the outermost pixels of the searched
        // region count as zero. On the whole image pixels 1 to 9 remain, a 9x9 box. In the ROI
        // starting at (5, 5) the square covers 0 to 4, of which 1 to 4 remain, a 4x4 box.
        mask.fill(0, 0, 10, 10);
        mask.setROI(c.roi);
        // The 4x4 box has area 3 * 3 = 9, which the default minArea of 50 would drop.
        ASSERT_EQ(run(finder, mask, {0, 1000, 1}), 1);
        EXPECT_EQ(finder.blobs[0].boundingRect, c.expectedBox);
    }
    ofxCvContourFinder finder;
    Mask mask(20, 20);
    mask.fill(0, 0, 10, 10);
    ASSERT_EQ(run(finder, mask, {}), 1);
    // Losing one pixel on two sides leaves 9x9 pixels, so the area is 8 * 8 = 64 and not 81.
    EXPECT_EQ(finder.blobs[0].area, 64.0f);
}

TEST(ContourFinder, CallersMaskIsUnchanged) {
    ofxCvContourFinder finder;
    Mask mask(30, 30);
    // The mask has what a search working in place could disturb: shapes touching the image edge, a
    // hole, and a strip of value 7 that would show if non-zero pixels were rewritten as 255.
    mask.fill(0, 0, 10, 10).fill(12, 12, 10, 10).fill(15, 15, 3, 3, 0).fill(25, 0, 5, 30, 7);
    // The clone is needed because a plain cv::Mat copy shares the pixels and would change along
    // with the mask.
    const cv::Mat before = mask.getCvImage().clone();
    run(finder, mask, {0, 1000, 10, true, false});
    EXPECT_EQ(cv::norm(mask.getCvImage(), before, cv::NORM_INF), 0);
}

TEST(ContourFinder, SearchesOnOtherSizesReallocateTheSearchImage) {
    ofxCvContourFinder finder;
    const struct {
        int size;
        int squareAt;
    } steps[] = {{20, 3}, {30, 15}, {20, 8}, {20, 2}};
    for (const auto& step : steps) {
        Mask mask(step.size, step.size);
        mask.fill(step.squareAt, step.squareAt, 10, 10);
        ASSERT_EQ(run(finder, mask, {}), 1) << step.size;
        EXPECT_EQ(finder.getWidth(), static_cast<float>(step.size));
        const float at = static_cast<float>(step.squareAt);
        EXPECT_EQ(finder.blobs[0].boundingRect, ofRectangle(at, at, 10, 10)) << step.size;
        EXPECT_EQ(finder.blobs[0].area, 81.0f);
    }
}

TEST(ContourFinder, ResetEmptiesTheResultOnly) {
    ofxCvContourFinder finder;
    Mask mask(30, 20);
    mask.fill(5, 5, 10, 10);
    run(finder, mask, {});
    finder.reset();
    EXPECT_EQ(finder.blobCount, 0);
    EXPECT_TRUE(finder.blobs.empty());
    // The size of the last searched image outlives the reset; the blobs and their count do not.
    EXPECT_EQ(finder.getWidth(), 30.0f);
}

TEST(ContourFinder, ContourWithoutAreaGetsTheMeanOfItsPointsAsCentroid) {
    ofxCvContourFinder finder;
    Mask mask(20, 20);
    mask.fill(4, 6, 1, 1); // a lone pixel; kept only with a negative minArea
    // The limits are exclusive, so an area of 0 needs a minArea below 0. A centroid taken from
    // moments would divide by that zero area, which is why the mean of the points is expected
    // here.
    ASSERT_EQ(run(finder, mask, {-1, 1000, 1}), 1);
    EXPECT_EQ(finder.blobs[0].area, 0.0f);
    EXPECT_EQ(finder.blobs[0].centroid, ofVec3f(4, 6, 0));
}

TEST(ContourFinder, UnallocatedInputLogsAndFindsNothing) {
    ofxCvContourFinder finder;
    ofxCvGrayscaleImage unallocated;
    CapturedOutput output =
        CapturedOutput::of([&] { EXPECT_EQ(finder.findContours(unallocated, 0, 100, 1, false, true), 0); });
    EXPECT_EQ(output.err, "OF: OF_LOG_ERROR: in findContours, input image not allocated\n");
    EXPECT_EQ(finder.getWidth(), 0.0f);
}

// Every figure of every blob agrees with what its own points give, on random
// masks of blobs, speckle and holes, in both contour modes.
TEST(ContourFinder, BlobFiguresAgreeWithTheirPointsOnRandomMasks) {
    // The seed is fixed so that a run repeats its masks and a reported round can be looked at
    // again.
    cv::RNG rng(20240601);
    int blobsChecked = 0;
    for (int round = 0; round < 300; round++) {
        // The upper bound of uniform is exclusive, so widths run from 8 to 79 and heights from 8
        // to 59.
        const int w = rng.uniform(8, 80), h = rng.uniform(8, 60);
        Mask mask(w, h);
        for (int n = rng.uniform(1, 12); n > 0; n--) {
            const cv::Point centre(rng.uniform(0, w), rng.uniform(0, h));
            const int radius = rng.uniform(1, 15);
            // About one shape in four is drawn with 0 and cuts into those before it, which makes
            // holes and notches. The others take any value from 1 to 255, since every non-zero
            // pixel counts as set.
            const unsigned char value = rng.uniform(0, 4) == 0 ? 0 : static_cast<unsigned char>(rng.uniform(1, 256));
            if (rng.uniform(0, 2) == 0) {
                cv::circle(mask.getCvImage(), centre, radius, value, cv::FILLED);
            } else {
                cv::rectangle(mask.getCvImage(), cv::Rect(centre, cv::Size(radius, rng.uniform(1, 15))), value,
                              cv::FILLED);
            }
        }
        for (int n = rng.uniform(0, 40); n > 0; n--)
            mask.getCvImage().at<unsigned char>(rng.uniform(0, h), rng.uniform(0, w)) = 255;
        // The two area ranges overlap, so minArea can reach or pass maxArea; such a round has to
        // give no blob. The cap runs from 1 to 7.
        Search search{rng.uniform(0, 30), rng.uniform(20, 2000), rng.uniform(1, 8), rng.uniform(0, 2) == 1,
                      rng.uniform(0, 2) == 1};
        ofxCvContourFinder finder;
        const int count = run(finder, mask, search);
        ASSERT_EQ(count, static_cast<int>(finder.blobs.size()));
        ASSERT_LE(count, search.maxBlobs);

        for (int i = 0; i < count; i++) {
            const ofxCvBlob& blob = finder.blobs[i];
            SCOPED_TRACE(testing::Message() << "round " << round << ", blob " << i);
            ASSERT_EQ(blob.pointCount, static_cast<int>(blob.points.size()));
            ASSERT_GT(blob.pointCount, 0);
            // As minArea is at least 0 here, the area is above zero, and the divisions by
            // twiceArea further down cannot meet a zero.
            EXPECT_GT(blob.area, static_cast<float>(search.minArea));
            EXPECT_LT(blob.area, static_cast<float>(search.maxArea));
            if (i > 0) {
                EXPECT_GE(finder.blobs[i - 1].area, blob.area);
            }
            if (!search.findHoles) {
                EXPECT_FALSE(blob.isHole);
            }

            // The sums follow the shoelace formula over the closed polygon, with the last point
            // joined back to the first by the modulo. Their sign depends on the direction of the
            // contour: the area drops it with fabs, and in the centroid it cancels, because cx, cy
            // and twiceArea all carry it.
            double twiceArea = 0, cx = 0, cy = 0, perimeter = 0;
            float minX = blob.points[0].x, maxX = minX, minY = blob.points[0].y, maxY = minY;
            for (int j = 0; j < blob.pointCount; j++) {
                const ofVec3f& p = blob.points[j];
                const ofVec3f& q = blob.points[(j + 1) % blob.pointCount];
                EXPECT_EQ(p.z, 0.0f);
                EXPECT_GE(p.x, 0.0f);
                EXPECT_LT(p.x, static_cast<float>(w));
                const double cross = double(p.x) * q.y - double(q.x) * p.y;
                twiceArea += cross;
                cx += (double(p.x) + q.x) * cross;
                cy += (double(p.y) + q.y) * cross;
                perimeter += std::hypot(double(q.x) - p.x, double(q.y) - p.y);
                minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
                minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
            }
            // Exact equality works because the coordinates are whole numbers: the area is a
            // multiple of 0.5 and small enough for a float to hold. Perimeter and centroid involve
            // roots or divisions and get a tolerance.
            EXPECT_EQ(blob.area, static_cast<float>(std::fabs(twiceArea / 2)));
            EXPECT_NEAR(blob.perimeter, perimeter, 1e-3 * perimeter);
            // The box counts pixels, so points from 5 to 14 give a width of 14 - 5 + 1 = 10.
            EXPECT_EQ(blob.boundingRect, ofRectangle(minX, minY, maxX - minX + 1, maxY - minY + 1));
            EXPECT_NEAR(blob.centroid.x, cx / (3 * twiceArea), 1e-3);
            EXPECT_NEAR(blob.centroid.y, cy / (3 * twiceArea), 1e-3);
            EXPECT_EQ(blob.centroid.z, 0.0f);
            blobsChecked++;
        }
    }
    // Without this the test would also pass if the searches returned next to nothing and the
    // checks above hardly ran.
    EXPECT_GT(blobsChecked, 300);
}
