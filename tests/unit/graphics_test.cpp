// Drawing calls, bitmap text and textures, read back pixel by pixel from the
// back buffer of a real GL context (Mesa llvmpipe on a private Xvfb).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "CapturedOutput.h"
#include "GlTestWindow.h"
#include "ofBitmapFont.h"
#include "ofGraphics.h"
#include "ofTexture.h"

namespace {

constexpr uint32_t black = 0x000000;
constexpr uint32_t white = 0xFFFFFF;

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window_.ready()) << window_.error();
        window_.beginFrame();
    }

    // The painted pixels of the rectangle [x0, x1] x [y0, y1] as text, one line
    // per row ('#' painted, '.' black), for comparisons that show the picture.
    std::string paintedMap(int x0, int y0, int x1, int y1) {
        window_.readBack();
        std::string map;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) map += window_.rgb(x, y) == black ? '.' : '#';
            map += '\n';
        }
        return map;
    }

    GlTestWindow& window_ = GlTestWindow::instance();
};

// The square [left, right] x [top, bottom], whole or its border only, in a
// map of frameSize x frameSize pixels as paintedMap() draws it.
std::string squareMap(int frameSize, int left, int top, int right, int bottom, bool borderOnly) {
    std::string map;
    for (int y = 0; y < frameSize; ++y) {
        for (int x = 0; x < frameSize; ++x) {
            bool inside = x >= left && x <= right && y >= top && y <= bottom;
            bool border = x == left || x == right || y == top || y == bottom;
            map += inside && (border || !borderOnly) ? '#' : '.';
        }
        map += '\n';
    }
    return map;
}

// A shape through the four corners, clockwise from the top-left one.
void drawSquareShape(float left, float top, float right, float bottom, bool close) {
    ofBeginShape();
    ofVertex(left, top);
    ofVertex(right, top);
    ofVertex(right, bottom);
    ofVertex(left, bottom);
    ofEndShape(close);
}

TEST_F(GraphicsTest, FilledRectCoversItsPixelsInTheCurrentColour) {
    struct Case {
        const char* name;
        void (*setColour)();
        uint32_t expected;
    };
    const Case cases[] = {
        {"rgb", [] { ofSetColor(10, 200, 30); }, 0x0AC81E},
        {"hex", [] { ofSetHexColor(0xDD00CC); }, 0xDD00CC},
        {"hex grey", [] { ofSetHexColor(0x777777); }, 0x777777},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.beginFrame();
        c.setColour();
        ofRect(5, 5, 10, 10);
        window_.readBack();
        for (int y = 4; y <= 15; ++y)
            for (int x = 4; x <= 15; ++x) {
                bool inside = x >= 5 && x <= 14 && y >= 5 && y <= 14;
                ASSERT_EQ(window_.rgb(x, y), inside ? c.expected : black) << x << "," << y;
            }
    }
}

TEST_F(GraphicsTest, OutlinedRectPaintsTheBorderPixelsOfTheFilledOne) {
    ofNoFill();
    ofRect(5, 5, 10, 10);
    EXPECT_EQ(paintedMap(0, 0, 19, 19), squareMap(20, 5, 5, 14, 14, true));
}

TEST_F(GraphicsTest, CircleIsTheInscribedTwentyGonWithAVertexAtAngleZero) {
    const float cx = 200, cy = 150, r = 100;
    ofCircle(cx, cy, r);
    window_.readBack();
    // Just inside the first vertex (cx + r, cy).
    EXPECT_NE(window_.rgb(cx + r - 1, cy), black);
    // Halfway between the first two vertices the polygon's edge lies
    // r * cos(9 deg) = 98.8 from the centre: a pixel at radius 99.5 lies
    // inside the circle but outside the polygon. A polygon turned by half a
    // step, or one with more vertices, would cover it.
    const double angle = 9.0 * M_PI / 180.0;
    const int px = static_cast<int>(std::floor(cx + 99.5 * std::cos(angle)));
    const int py = static_cast<int>(std::floor(cy + 99.5 * std::sin(angle)));
    EXPECT_EQ(window_.rgb(px, py), black);
    // The same holds at the matching place of every edge.
    for (int edge = 1; edge < 20; ++edge) {
        const double a = (18.0 * edge + 9.0) * M_PI / 180.0;
        EXPECT_EQ(window_.rgb(std::floor(cx + 99.9 * std::cos(a)), std::floor(cy + 99.9 * std::sin(a))), black)
            << "edge " << edge;
        EXPECT_NE(window_.rgb(std::floor(cx + 97.5 * std::cos(a)), std::floor(cy + 97.5 * std::sin(a))), black)
            << "edge " << edge;
    }
}

TEST_F(GraphicsTest, OutlinedCircleLeavesTheInsideUnpainted) {
    ofNoFill();
    ofCircle(50, 50, 20);
    window_.readBack();
    EXPECT_NE(window_.rgb(70, 50), black);
    EXPECT_NE(window_.rgb(30, 50), black);
    EXPECT_EQ(window_.rgb(50, 50), black);
    EXPECT_EQ(window_.rgb(65, 50), black);
}

TEST_F(GraphicsTest, ShapeJoinsLastVertexToFirstOnlyWhenClosed) {
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "open");
        window_.beginFrame();
        ofNoFill();
        drawSquareShape(5, 5, 14, 14, close);
        std::string expected = squareMap(20, 5, 5, 14, 14, true);
        if (!close) {
            // The left side between the two end points stays unpainted.
            for (int y = 6; y <= 13; ++y) expected[y * 21 + 5] = '.';
        }
        EXPECT_EQ(paintedMap(0, 0, 19, 19), expected);
    }
}

TEST_F(GraphicsTest, FilledShapeIsAPolygon) {
    drawSquareShape(5, 5, 15, 15, true);
    EXPECT_EQ(paintedMap(0, 0, 19, 19), squareMap(20, 5, 5, 14, 14, false));
}

TEST_F(GraphicsTest, PopStyleRestoresColourAndFill) {
    ofSetHexColor(0xFF0000);
    ofFill();
    ofPushStyle();
    ofSetHexColor(0x0000FF);
    ofNoFill();
    ofPushStyle();
    ofSetHexColor(0x00FF00);
    ofPopStyle();
    EXPECT_FALSE(ofGetStyle().fill);
    EXPECT_EQ(ofGetStyle().color.b, 255);
    ofPopStyle();
    ofRect(5, 5, 10, 10);
    window_.readBack();
    EXPECT_EQ(window_.rgb(10, 10), 0xFF0000u);
    // A pop without a push keeps the style.
    ofPopStyle();
    EXPECT_TRUE(ofGetStyle().fill);
    EXPECT_EQ(ofGetStyle().color.r, 255);
}

TEST_F(GraphicsTest, BitmapStringPaintsTheFontsPixelsAboveTheBaseline) {
    const std::string text = "Hue: 90 (a, z) gjpqy";
    const int x = 10, baseline = 40;
    const int textWidth = ofBitmapFontCellWidth * static_cast<int>(text.size());
    ofSetHexColor(0x777777);
    ofDrawBitmapString(text, x, baseline);
    window_.readBack();
    const std::vector<uint8_t> mask = ofBitmapFontMask(text);
    const int top = baseline - ofBitmapFontAscent;
    // The cells and one pixel around them: painted exactly where the mask is.
    for (int y = top - 1; y <= top + ofBitmapFontCellHeight; ++y)
        for (int px = x - 1; px <= x + textWidth; ++px) {
            const int row = y - top, column = px - x;
            const bool inCells = row >= 0 && row < ofBitmapFontCellHeight && column >= 0 && column < textWidth;
            const bool painted = inCells && mask[row * textWidth + column] != 0;
            ASSERT_EQ(window_.rgb(px, y), painted ? 0x777777u : black) << px << "," << y;
        }
}

TEST_F(GraphicsTest, BitmapStringDrawsEveryCodeAtFractionalPositionsAndRestoresGlState) {
    // Codes 1..255 in lines of 32 (code 10 breaks the line itself, so it is
    // shown as a blank), at a position between pixels: the pixels painted
    // are those whose centres the glyph pixels' cells contain.
    std::string text, shown;
    for (int code = 1; code < 256; ++code) {
        const char ch = static_cast<char>(code == '\n' ? ' ' : code);
        text += ch;
        shown += ch;
        if (code % 32 == 31) text += '\n';
    }
    GLint boundBefore = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundBefore);
    ofSetHexColor(0xFFFFFF);
    ofDrawBitmapString(text, 10.4f, 30.6f);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    GLint boundAfter = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundAfter);
    EXPECT_EQ(boundAfter, boundBefore);

    window_.readBack();
    const int left = 10, top = 20; // first pixel centres inside the cells
    for (size_t i = 0; i < shown.size(); ++i) {
        const std::vector<uint8_t> glyph = ofBitmapFontMask(shown.substr(i, 1));
        const int code = static_cast<int>(i) + 1, line = code / 32, column = line == 0 ? code - 1 : code % 32;
        const int cellLeft = left + column * ofBitmapFontCellWidth;
        const int cellTop = top + line * ofBitmapFontCellHeight;
        for (int row = 0; row < ofBitmapFontCellHeight; ++row)
            for (int x = 0; x < ofBitmapFontCellWidth; ++x)
                ASSERT_EQ(window_.rgb(cellLeft + x, cellTop + row),
                          glyph[row * ofBitmapFontCellWidth + x] ? white : black)
                    << "code " << code << " at " << x << "," << row;
    }
    // A shape drawn next is plain colour, not textured or alpha-tested.
    ofSetHexColor(0x00FF00);
    ofRect(350, 250, 4, 4);
    window_.readBack();
    EXPECT_EQ(window_.rgb(351, 251), 0x00FF00u);
}

TEST_F(GraphicsTest, FontGlyphsSitOnTheBaseline) {
    auto rowPainted = [](unsigned char code, int row) {
        for (int column = 0; column < ofBitmapFontCellWidth; ++column)
            if (ofBitmapFontPixel(code, column, row)) return true;
        return false;
    };
    // 'A' ends on the row just above the baseline; 'g' reaches below it;
    // the cell's last row is empty; a blank has no pixels.
    EXPECT_TRUE(rowPainted('A', ofBitmapFontAscent - 1));
    EXPECT_FALSE(rowPainted('A', ofBitmapFontAscent));
    EXPECT_TRUE(rowPainted('g', ofBitmapFontAscent + 1));
    for (int code = 0; code < 256; ++code) EXPECT_FALSE(rowPainted(code, ofBitmapFontCellHeight - 1));
    for (int row = 0; row < ofBitmapFontCellHeight; ++row) EXPECT_FALSE(rowPainted(' ', row));
    EXPECT_FALSE(ofBitmapFontPixel('A', 8, 5));
    EXPECT_FALSE(ofBitmapFontPixel('A', 3, -1));
}

TEST_F(GraphicsTest, BitmapStringNewlineStartsALineBelowAndClipsAtTheWindowEdge) {
    ofDrawBitmapString("A\nA", -3, 20);
    window_.readBack();
    const std::vector<uint8_t> glyph = ofBitmapFontMask("A");
    for (int line = 0; line < 2; ++line)
        for (int row = 0; row < ofBitmapFontCellHeight; ++row)
            for (int column = 3; column < ofBitmapFontCellWidth; ++column) {
                const int y = 20 - ofBitmapFontAscent + line * ofBitmapFontCellHeight + row;
                ASSERT_EQ(window_.rgb(column - 3, y), glyph[row * ofBitmapFontCellWidth + column] ? white : black)
                    << "line " << line << " row " << row << " column " << column;
            }
}

// Rows of `rowBytes` bytes with random pixel bytes; the padding stays 0.
std::vector<unsigned char> randomImage(int width, int height, int channels, int rowBytes, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> pixels(static_cast<size_t>(rowBytes) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * channels; ++i) pixels[y * rowBytes + i] = random() & 0xFF;
    return pixels;
}

uint32_t expectedPixel(const std::vector<unsigned char>& image, int channels, int rowBytes, int x, int y) {
    const unsigned char* p = &image[y * rowBytes + x * channels];
    return channels == 1 ? uint32_t(p[0]) * 0x010101u : uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

TEST_F(GraphicsTest, TextureDrawnAtItsSizeShowsEveryPixelOnceWithRowZeroOnTop) {
    struct Case {
        int width, height, channels, rowBytes;
    };
    const Case cases[] = {
        {37, 23, 3, 112},                   // rows padded to 4 bytes, as OpenCV stores them
        {37, 23, 1, 40},  {40, 20, 3, 120}, // no padding
        {33, 17, 1, 33},  {20, 10, 3, 66},  // padding of two whole pixels
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.channels << " row " << c.rowBytes);
        window_.beginFrame();
        const auto image = randomImage(c.width, c.height, c.channels, c.rowBytes, seed++);
        ofTexture texture;
        texture.loadData(image.data(), c.width, c.height, c.channels, c.rowBytes);
        texture.draw(13, 17, c.width, c.height);
        window_.readBack();
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(window_.rgb(13 + x, 17 + y), expectedPixel(image, c.channels, c.rowBytes, x, y))
                    << x << "," << y;
        EXPECT_EQ(window_.rgb(12, 17), black);
        EXPECT_EQ(window_.rgb(13 + c.width, 17 + c.height - 1), black);
        EXPECT_EQ(window_.rgb(13, 17 + c.height), black);
    }
}

TEST_F(GraphicsTest, TextureIsMultipliedByTheCurrentColour) {
    const unsigned char grey[4] = {200, 100, 50, 255};
    ofTexture texture;
    texture.loadData(grey, 2, 2, 1, 2);
    struct Case {
        uint32_t colour;
        uint32_t expectedTopLeft;
    };
    for (const Case& c : {Case{0xFFFFFF, 0xC8C8C8}, Case{0xFF0000, 0xC80000}}) {
        SCOPED_TRACE(c.colour);
        window_.beginFrame();
        ofSetHexColor(c.colour);
        texture.draw(0, 0, 2, 2);
        window_.readBack();
        EXPECT_EQ(window_.rgb(0, 0), c.expectedTopLeft);
        EXPECT_EQ(window_.rgb(1, 1), c.colour == white ? 0xFFFFFFu : 0xFF0000u);
    }
}

TEST_F(GraphicsTest, TextureReuploadCountsAndFollowsSizeChangesAndRestoresGlState) {
    ofTexture texture;
    EXPECT_FALSE(texture.isAllocated());
    const long before = ofTexture::uploadCount();
    const auto small = randomImage(8, 8, 3, 24, 7);
    const auto wide = randomImage(30, 5, 1, 32, 8);
    texture.loadData(small.data(), 8, 8, 3, 24);
    texture.loadData(small.data(), 8, 8, 3, 24);
    EXPECT_EQ(ofTexture::uploadCount(), before + 2);
    texture.loadData(wide.data(), 30, 5, 1, 32);
    EXPECT_EQ(ofTexture::uploadCount(), before + 3);
    EXPECT_EQ(texture.getWidth(), 30);
    EXPECT_EQ(texture.getHeight(), 5);

    GLint boundBefore = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundBefore);
    texture.draw(0, 0, 30, 5);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint boundAfter = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundAfter);
    EXPECT_EQ(boundAfter, boundBefore);
    // A shape drawn next is plain colour, not textured.
    ofSetHexColor(0x00FF00);
    ofRect(50, 50, 4, 4);
    window_.readBack();
    EXPECT_EQ(window_.rgb(29, 4), expectedPixel(wide, 1, 32, 29, 4));
    EXPECT_EQ(window_.rgb(51, 51), 0x00FF00u);
}

TEST_F(GraphicsTest, RowsTooShortForTheImageAreRefusedWithOneLine) {
    const auto image = randomImage(8, 4, 3, 24, 9);
    ofTexture texture;
    EXPECT_EQ(CapturedOutput::of([&] { texture.loadData(image.data(), 8, 4, 3, 23); }).err,
              "OF: OF_LOG_ERROR: ofTexture::loadData: rows of 23 bytes do not fit 8 pixels of 3 bytes\n");
    EXPECT_FALSE(texture.isAllocated());
}

} // namespace
