// ofGraphics: 2-D drawing in window pixels (origin top-left, y down) over
// fixed-function OpenGL. The style (colour, fill) lives here and stays in
// force until changed; every call saves and restores the GL state it touches
// beyond the current colour.
// Layer: graphics.
#pragma once

#include <string>

struct ofColor {
    unsigned char r = 255, g = 255, b = 255, a = 255;
};

struct ofStyle {
    ofColor color;
    bool fill = true;
};

// Background colour that every redraw clears to.
void ofBackground(int r, int g, int b, int a = 255);
ofColor ofGetBackground();
// Viewport = whole window; projection: one unit a pixel, origin top-left, y down.
void ofSetupScreen(int windowWidth, int windowHeight);

// The model transform: a stack of saved transforms, and moves and scalings
// of what is drawn after them. Push and pop come in pairs.
void ofPushMatrix();
void ofPopMatrix();
void ofTranslate(float x, float y);
void ofScale(float x, float y);

// Opaque drawing colour; pictures are multiplied by it.
void ofSetColor(int r, int g, int b);
void ofSetHexColor(int hexColor);
void ofFill();
void ofNoFill();
const ofStyle& ofGetStyle();
void ofPushStyle();
void ofPopStyle();

// The regular 20-gon inscribed in the circle, first vertex at angle 0.
void ofCircle(float x, float y, float radius);
// Corner mode: (x, y) is the top-left corner. Filled, ofRect(5, 5, 10, 10)
// covers pixels 5..14; outlined, it paints the border pixels of that area.
void ofRect(float x, float y, float w, float h);
void ofBeginShape();
void ofVertex(float x, float y);
// Draws the shape built since ofBeginShape: filled, a convex polygon; else
// a polyline through the vertices' pixels, last to first only if `close`.
void ofEndShape(bool close = false);

// Fixed-width bitmap text: 8x14 cells, (x, y) the left end of the baseline,
// 11 pixels above it and 3 below; only the glyphs' own pixels are painted.
void ofDrawBitmapString(const std::string& text, float x, float y);
