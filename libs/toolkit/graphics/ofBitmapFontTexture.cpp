// ofBitmapFontTexture: glyph texture and quads (see ofBitmapFontTexture.h).
// Under the pixel projection a quad at whole or fractional positions covers
// the pixels whose centres fall inside it, the same pixels the points at
// glyph-pixel centres covered; GL_NEAREST samples each pixel's own texel.
// Layer: graphics.
#include "ofBitmapFontTexture.h"

#include <GL/gl.h>

#include <vector>

#include "ofBitmapFont.h"

namespace {

constexpr int cellsPerRow = 16;
constexpr int atlasWidth = cellsPerRow * ofBitmapFontCellWidth;   // 128
constexpr int atlasHeight = cellsPerRow * ofBitmapFontCellHeight; // 224

GLuint atlas = 0;

// The atlas of the current context: made, or made again when the context
// that had it is gone.
GLuint glyphAtlas() {
    if (atlas != 0 && glIsTexture(atlas)) return atlas;
    std::vector<GLubyte> alpha(atlasWidth * atlasHeight, 0);
    for (int code = 0; code < 256; code++) {
        const int cellLeft = code % cellsPerRow * ofBitmapFontCellWidth;
        const int cellTop = code / cellsPerRow * ofBitmapFontCellHeight;
        for (int row = 0; row < ofBitmapFontCellHeight; row++)
            for (int column = 0; column < ofBitmapFontCellWidth; column++)
                if (ofBitmapFontPixel(static_cast<unsigned char>(code), column, row))
                    alpha[(cellTop + row) * atlasWidth + cellLeft + column] = 255;
    }
    glGenTextures(1, &atlas);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, atlasWidth, atlasHeight, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alpha.data());
    glPopClientAttrib();
    return atlas;
}

} // namespace

void ofBitmapFontDrawText(const std::string& text, float left, float top) {
    // Texture binding and environment, enables and the alpha function come back as they were.
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_COLOR_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, glyphAtlas());
    glEnable(GL_TEXTURE_2D);
    // An alpha texture under GL_MODULATE keeps the current colour as it is.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    glDisable(GL_BLEND);
    constexpr float cellU = 1.0f / cellsPerRow, cellV = 1.0f / cellsPerRow;
    float cellLeft = left, cellTop = top;
    glBegin(GL_QUADS);
    for (char ch : text) {
        if (ch == '\n') {
            cellLeft = left;
            cellTop += ofBitmapFontCellHeight;
            continue;
        }
        const unsigned char code = static_cast<unsigned char>(ch);
        if (code != ' ') {
            const float u = code % cellsPerRow * cellU, v = code / cellsPerRow * cellV;
            const float right = cellLeft + ofBitmapFontCellWidth, bottom = cellTop + ofBitmapFontCellHeight;
            glTexCoord2f(u, v);
            glVertex2f(cellLeft, cellTop);
            glTexCoord2f(u + cellU, v);
            glVertex2f(right, cellTop);
            glTexCoord2f(u + cellU, v + cellV);
            glVertex2f(right, bottom);
            glTexCoord2f(u, v + cellV);
            glVertex2f(cellLeft, bottom);
        }
        cellLeft += ofBitmapFontCellWidth;
    }
    glEnd();
    glPopAttrib();
}
