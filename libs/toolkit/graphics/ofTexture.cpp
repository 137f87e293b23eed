// ofTexture: 8-bit images as GL_TEXTURE_2D (non-power-of-two sizes, GL 2.0),
// grey as GL_LUMINANCE and colour as GL_RGB, sampled GL_NEAREST so that a
// texture drawn at an integer position and its own size maps 1:1 to pixels.
// A re-upload of the same size reuses the store (glTexSubImage2D). An RGB
// upload costs more than a grey one (the driver converts it to its RGBA
// layout). Cost: see `make bench` (BM_DrawCameraPicture).
// Layer: graphics.
#include "ofTexture.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include "ofGraphics.h"
#include "ofLog.h"

namespace {

long uploads = 0;

GLenum pixelFormat(int channels) { return channels == 1 ? GL_LUMINANCE : GL_RGB; }

bool supportedChannels(int channels) { return channels == 1 || channels == 3; }

// Saves the texture binding and restores it when it goes out of scope.
class TextureBindingGuard {
public:
    TextureBindingGuard() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved_); }
    ~TextureBindingGuard() { glBindTexture(GL_TEXTURE_2D, saved_); }

private:
    GLint saved_ = 0;
};

// How GL must read rows of `rowBytes` bytes holding `width` pixels.
struct RowLayout {
    GLint alignment = 1;
    GLint rowLength = 0; // in pixels; 0: as many as the width
};

// False when rows of that size cannot hold the pixels or their padding is
// neither whole pixels nor an alignment GL knows.
bool rowLayoutFor(int width, int channels, int rowBytes, RowLayout& layout) {
    const int packed = width * channels;
    if (rowBytes < packed) return false;
    if (rowBytes % channels == 0) {
        layout = {1, rowBytes == packed ? 0 : rowBytes / channels};
        return true;
    }
    for (int alignment : {2, 4, 8}) {
        if ((packed + alignment - 1) / alignment * alignment == rowBytes) {
            layout = {alignment, 0};
            return true;
        }
    }
    return false;
}

// Sets the unpack state for one upload and restores the caller's afterwards.
class UnpackStateGuard {
public:
    explicit UnpackStateGuard(const RowLayout& layout) {
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &saved_.alignment);
        glGetIntegerv(GL_UNPACK_ROW_LENGTH, &saved_.rowLength);
        glPixelStorei(GL_UNPACK_ALIGNMENT, layout.alignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, layout.rowLength);
    }
    ~UnpackStateGuard() {
        glPixelStorei(GL_UNPACK_ALIGNMENT, saved_.alignment);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, saved_.rowLength);
    }

private:
    RowLayout saved_;
};

} // namespace

ofTexture::~ofTexture() { clear(); }

void ofTexture::clear() {
    // Without a current context (after the window has gone) the name cannot
    // be deleted and needs not be: the context took its textures with it.
    if (textureId_ != 0 && glXGetCurrentContext() != nullptr) glDeleteTextures(1, &textureId_);
    textureId_ = 0;
    width_ = height_ = channels_ = 0;
}

void ofTexture::allocate(int width, int height, int channels) {
    if (width <= 0 || height <= 0 || !supportedChannels(channels)) {
        ofLogf(OF_LOG_ERROR, "ofTexture::allocate: unsupported size %dx%d with %d channels", width, height, channels);
        return;
    }
    if (textureId_ != 0 && width == width_ && height == height_ && channels == channels_) return;
    TextureBindingGuard binding;
    if (textureId_ == 0) glGenTextures(1, &textureId_);
    glBindTexture(GL_TEXTURE_2D, textureId_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLenum format = pixelFormat(channels);
    glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    width_ = width;
    height_ = height;
    channels_ = channels;
}

void ofTexture::loadData(const unsigned char* pixels, int width, int height, int channels, int rowBytes) {
    ++uploads;
    if (pixels == nullptr) {
        ofLog(OF_LOG_ERROR, "ofTexture::loadData: no pixels");
        return;
    }
    RowLayout layout;
    if (!rowLayoutFor(width, channels, rowBytes, layout)) {
        ofLogf(OF_LOG_ERROR, "ofTexture::loadData: rows of %d bytes do not fit %d pixels of %d bytes", rowBytes, width,
               channels);
        return;
    }
    allocate(width, height, channels);
    if (textureId_ == 0) return;
    UnpackStateGuard unpackState(layout);
    TextureBindingGuard binding;
    glBindTexture(GL_TEXTURE_2D, textureId_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, pixelFormat(channels), GL_UNSIGNED_BYTE, pixels);
}

void ofTexture::draw(float x, float y, float w, float h) const {
    if (textureId_ == 0) return;
    TextureBindingGuard binding;
    const GLboolean texturingWasOn = glIsEnabled(GL_TEXTURE_2D);
    GLint savedEnvMode = GL_MODULATE;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &savedEnvMode);

    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureId_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const ofColor& c = ofGetStyle().color;
    glColor4ub(c.r, c.g, c.b, c.a);
    // Texture row 0 (the first uploaded row) at the top edge.
    glBegin(GL_TRIANGLE_FAN);
    glTexCoord2f(0, 0);
    glVertex2f(x, y);
    glTexCoord2f(1, 0);
    glVertex2f(x + w, y);
    glTexCoord2f(1, 1);
    glVertex2f(x + w, y + h);
    glTexCoord2f(0, 1);
    glVertex2f(x, y + h);
    glEnd();

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, savedEnvMode);
    if (!texturingWasOn) glDisable(GL_TEXTURE_2D);
}

long ofTexture::uploadCount() { return uploads; }
