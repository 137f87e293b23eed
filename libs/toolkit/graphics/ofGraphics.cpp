// ofGraphics: 2-D drawing over fixed-function OpenGL, immediate mode.
// Layer: graphics.
//
// Pixel conventions (projection from ofSetupScreen: one unit per pixel, origin
// top-left): filled shapes cover the pixels whose centres lie inside them, so
// ofRect(5, 5, 10, 10) fills pixels 5..14. Outlines are drawn half a pixel
// further right and down, so a vertex at integer (x, y) lies on the centre of
// pixel (x, y): a polyline through pixel coordinates paints those pixels, its
// last one included, and an outlined rectangle paints the border pixels of the
// filled one. The style is kept here, on the CPU, and sent with glColor4ub at
// every draw call.
// Text is drawn from a glyph texture, one quad per character (ofBitmapFontTexture).
#include "ofGraphics.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ofBitmapFont.h"
#include "ofBitmapFontTexture.h"
#include "ofLog.h"

namespace {

constexpr int circleResolution = 20;

struct ShapeVertex {
    float x, y;
};

// All the drawing layer keeps between calls, in one object: there is one
// window and one GL context.
struct GraphicsState {
    ofStyle style;
    std::vector<ofStyle> savedStyles; // by ofPushStyle
    ofColor background{0, 0, 0, 255};
    std::vector<ShapeVertex> shapeVertices; // since ofBeginShape
};
GraphicsState state;

unsigned char clampChannel(int value) { return static_cast<unsigned char>(std::clamp(value, 0, 255)); }

void applyColor() {
    const ofColor& c = state.style.color;
    glColor4ub(c.r, c.g, c.b, c.a);
}

// Lines run through pixel centres: shift eye space (window pixels under the
// pixel projection) by half a pixel for the duration of an outline.
class HalfPixelShift {
public:
    HalfPixelShift() {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glTranslatef(0.5f, 0.5f, 0.0f);
        glMatrixMode(GL_MODELVIEW);
    }
    ~HalfPixelShift() {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
};

void drawVertices(GLenum mode, const std::vector<ShapeVertex>& vertices) {
    applyColor();
    glBegin(mode);
    for (const ShapeVertex& v : vertices) glVertex2f(v.x, v.y);
    glEnd();
}

void drawOutline(GLenum mode, const std::vector<ShapeVertex>& vertices) {
    HalfPixelShift shift;
    drawVertices(mode, vertices);
    // GL leaves out a line's last pixel; an open polyline ends on its last point.
    if (mode == GL_LINE_STRIP && !vertices.empty()) drawVertices(GL_POINTS, {vertices.back()});
}

// Size of one window pixel in model units along x and y.
ShapeVertex modelUnitsPerPixel() {
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    float scaleX = std::hypot(m[0], m[1]);
    float scaleY = std::hypot(m[4], m[5]);
    return {scaleX > 0 ? 1.0f / scaleX : 0.0f, scaleY > 0 ? 1.0f / scaleY : 0.0f};
}

} // namespace

void ofBackground(int r, int g, int b, int a) {
    state.background = {clampChannel(r), clampChannel(g), clampChannel(b), clampChannel(a)};
}

ofColor ofGetBackground() { return state.background; }

void ofSetupScreen(int windowWidth, int windowHeight) {
    glViewport(0, 0, std::max(windowWidth, 0), std::max(windowHeight, 0));
    // A window shrunk to nothing still gets a valid (if invisible) projection.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, std::max(windowWidth, 1), std::max(windowHeight, 1), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void ofPushMatrix() { glPushMatrix(); }

void ofPopMatrix() { glPopMatrix(); }

void ofTranslate(float x, float y) { glTranslatef(x, y, 0.0f); }

void ofScale(float x, float y) { glScalef(x, y, 1.0f); }

void ofSetColor(int r, int g, int b) { state.style.color = {clampChannel(r), clampChannel(g), clampChannel(b), 255}; }

void ofSetHexColor(int hexColor) { ofSetColor((hexColor >> 16) & 0xff, (hexColor >> 8) & 0xff, hexColor & 0xff); }

void ofFill() { state.style.fill = true; }

void ofNoFill() { state.style.fill = false; }

const ofStyle& ofGetStyle() { return state.style; }

void ofPushStyle() { state.savedStyles.push_back(state.style); }

void ofPopStyle() {
    if (state.savedStyles.empty()) {
        ofLog(OF_LOG_WARNING, "ofPopStyle: no style was pushed, style unchanged");
        return;
    }
    state.style = state.savedStyles.back();
    state.savedStyles.pop_back();
}

void ofCircle(float x, float y, float radius) {
    std::vector<ShapeVertex> vertices;
    vertices.reserve(circleResolution);
    for (int i = 0; i < circleResolution; ++i) {
        double angle = 2.0 * M_PI * i / circleResolution;
        vertices.push_back(
            {static_cast<float>(x + radius * std::cos(angle)), static_cast<float>(y + radius * std::sin(angle))});
    }
    if (state.style.fill)
        drawVertices(GL_TRIANGLE_FAN, vertices);
    else
        drawOutline(GL_LINE_LOOP, vertices);
}

void ofRect(float x, float y, float w, float h) {
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    if (state.style.fill) {
        drawVertices(GL_TRIANGLE_FAN, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
        return;
    }
    // The outline runs through the centres of the filled rectangle's border
    // pixels: its far edges sit one pixel inside the far sides.
    ShapeVertex pixel = modelUnitsPerPixel();
    float right = std::max(x, x + w - pixel.x);
    float bottom = std::max(y, y + h - pixel.y);
    drawOutline(GL_LINE_LOOP, {{x, y}, {right, y}, {right, bottom}, {x, bottom}});
}

void ofBeginShape() { state.shapeVertices.clear(); }

void ofVertex(float x, float y) { state.shapeVertices.push_back({x, y}); }

void ofEndShape(bool close) {
    if (state.style.fill)
        drawVertices(GL_POLYGON, state.shapeVertices);
    else
        drawOutline(close ? GL_LINE_LOOP : GL_LINE_STRIP, state.shapeVertices);
    state.shapeVertices.clear();
}

void ofDrawBitmapString(const std::string& text, float x, float y) {
    applyColor();
    ofBitmapFontDrawText(text, x, y - ofBitmapFontAscent);
}
