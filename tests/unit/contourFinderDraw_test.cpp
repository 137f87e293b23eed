// How ofxCvContourFinder draws its result, read back from a real GL context:
// bounding rectangles in 0xDD00CC, then each outline in 0x00FFFF as an open
// polyline, mapped by position, size and anchor; the caller's style and
// model-view matrix come back unchanged.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "GlTestWindow.h"
#include "ofGraphics.h"
#include "ofxCvContourFinder.h"
#include "ofxCvGrayscaleImage.h"

namespace {

constexpr uint32_t rectangleColour = 0xDD00CC;
constexpr uint32_t outlineColour = 0x00FFFF;
constexpr uint32_t black = 0x000000;

constexpr int maskWidth = 320;
constexpr int maskHeight = 240;
// The one blob: a filled 10 x 10 square with its top-left pixel here.
constexpr int blobX = 100;
constexpr int blobY = 50;

using ModelView = std::array<GLfloat, 16>;

ModelView currentModelView() {
    ModelView m;
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

class ContourFinderDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window_.ready()) << window_.error();
        window_.beginFrame();
    }

    void searchSquareMask() {
        mask_.allocate(maskWidth, maskHeight);
        std::fill_n(mask_.getPixels(), maskWidth * maskHeight, 0);
        for (int y = blobY; y < blobY + 10; ++y) std::fill_n(mask_.getPixels() + y * maskWidth + blobX, 10, 255);
        mask_.flagImageChanged();
        ASSERT_EQ(finder_.findContours(mask_, 50, 1000, 1, false, true), 1);
        ASSERT_EQ(finder_.blobs[0].pointCount, 4);
    }

    // The picture the blob should leave when the image's (0, 0) lands on
    // screen pixel (originX, originY) at `scale` screen pixels per image pixel:
    // the rectangle's border pixels, then the outline's segments from point
    // to point over them (the last point is not joined back to the first).
    std::map<std::pair<int, int>, uint32_t> expectedPicture(int originX, int originY, int scale) const {
        std::map<std::pair<int, int>, uint32_t> picture;
        const ofRectangle& box = finder_.blobs[0].boundingRect;
        const int left = originX + scale * int(box.x), right = originX + scale * int(box.x + box.width) - 1;
        const int top = originY + scale * int(box.y), bottom = originY + scale * int(box.y + box.height) - 1;
        for (int x = left; x <= right; ++x) picture[{x, top}] = picture[{x, bottom}] = rectangleColour;
        for (int y = top; y <= bottom; ++y) picture[{left, y}] = picture[{right, y}] = rectangleColour;
        const auto& points = finder_.blobs[0].points;
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            // A rectangle's outline has horizontal and vertical segments only.
            const int x0 = originX + scale * int(points[i].x), y0 = originY + scale * int(points[i].y);
            const int x1 = originX + scale * int(points[i + 1].x), y1 = originY + scale * int(points[i + 1].y);
            for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
                for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) picture[{x, y}] = outlineColour;
        }
        return picture;
    }

    // Every pixel of the window: the picture's colour where it has one, else black.
    void expectWindowShows(const std::map<std::pair<int, int>, uint32_t>& picture) {
        window_.readBack();
        int mismatches = 0;
        for (int y = 0; y < GlTestWindow::height; ++y)
            for (int x = 0; x < GlTestWindow::width; ++x) {
                auto it = picture.find({x, y});
                const uint32_t expected = it == picture.end() ? black : it->second;
                if (window_.rgb(x, y) != expected && ++mismatches <= 10)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << window_.rgb(x, y)
                                  << " instead of " << expected;
            }
        EXPECT_EQ(mismatches, 0);
    }

    GlTestWindow& window_ = GlTestWindow::instance();
    ofxCvGrayscaleImage mask_;
    ofxCvContourFinder finder_;
};

TEST_F(ContourFinderDrawTest, DrawsNothingBeforeTheFirstSearchAndKeepsTheCallersState) {
    ofSetHexColor(0x123456);
    const ModelView before = currentModelView();
    finder_.draw();
    finder_.draw(10, 10, 100, 100);
    expectWindowShows({});
    EXPECT_EQ(currentModelView(), before);
    EXPECT_EQ(ofGetStyle().color.r, 0x12);
    EXPECT_TRUE(ofGetStyle().fill);
}

TEST_F(ContourFinderDrawTest, MapsTheImageOntoTheRectangleShiftedByTheAnchor) {
    searchSquareMask();
    struct Case {
        const char* name;
        std::function<void(ofxCvContourFinder&)> anchor;
        float x, y, w, h;
        int originX, originY, scale;
    };
    const Case cases[] = {
        {"own size", [](ofxCvContourFinder&) {}, 100, 50, maskWidth, maskHeight, 100, 50, 1},
        {"twice the size", [](ofxCvContourFinder&) {}, 100, 50, 2 * maskWidth, 2 * maskHeight, 100, 50, 2},
        {"anchor at the centre", [](ofxCvContourFinder& f) { f.setAnchorPercent(0.5f, 0.5f); }, 100, 100, maskWidth,
         maskHeight, -60, -20, 1},
        {"anchor point, not scaled", [](ofxCvContourFinder& f) { f.setAnchorPoint(10, 20); }, 100, 100, 2 * maskWidth,
         2 * maskHeight, 90, 80, 2},
        {"anchor reset", [](ofxCvContourFinder& f) { f.resetAnchor(); }, 100, 100, maskWidth, maskHeight, 100, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.beginFrame();
        c.anchor(finder_);
        finder_.draw(c.x, c.y, c.w, c.h);
        expectWindowShows(expectedPicture(c.originX, c.originY, c.scale));
    }
}

TEST_F(ContourFinderDrawTest, OutlineIsAnOpenPolylineOverTheRectangle) {
    searchSquareMask();
    finder_.draw(0, 0);
    window_.readBack();
    // The four corners are outline points; of the four sides between them
    // three are outline, the one from the last point back to the first shows
    // the rectangle beneath.
    const auto& points = finder_.blobs[0].points;
    int rectangleSides = 0, outlineSides = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const ofVec3f& from = points[i];
        const ofVec3f& to = points[(i + 1) % points.size()];
        const uint32_t middle = window_.rgb(int((from.x + to.x) / 2), int((from.y + to.y) / 2));
        if (middle == rectangleColour) ++rectangleSides;
        if (middle == outlineColour) ++outlineSides;
        EXPECT_EQ(window_.rgb(int(from.x), int(from.y)), outlineColour);
    }
    EXPECT_EQ(outlineSides, 3);
    EXPECT_EQ(rectangleSides, 1);
}

TEST_F(ContourFinderDrawTest, CallersColourFillAndMatrixComeBack) {
    searchSquareMask();
    ofSetHexColor(0x123456);
    ofFill();
    glTranslatef(3, 4, 0);
    const ModelView before = currentModelView();
    finder_.draw(0, 0, 640, 480);
    EXPECT_EQ(currentModelView(), before);
    EXPECT_TRUE(ofGetStyle().fill);
    ofRect(300, 250, 5, 5);
    window_.readBack();
    EXPECT_EQ(window_.rgb(305, 256), 0x123456u);
}

} // namespace
