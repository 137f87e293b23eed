// ofTexture: an OpenGL texture that shows an 8-bit image at its pixel size.
// One channel shows as grey, three as RGB, sampled nearest so that screen
// pixels equal image pixels. Needs a current GL context for allocate, loadData
// and draw; construction and destruction without one are safe.
// Layer: graphics.
#pragma once

class ofTexture {
public:
    ofTexture() = default;
    ~ofTexture();
    ofTexture(const ofTexture&) = delete;
    ofTexture& operator=(const ofTexture&) = delete;

    // (Re)creates the texture store when the size or channel count differs.
    void allocate(int width, int height, int channels);
    // Uploads `pixels`: rows of `rowBytes` bytes, row 0 at the top.
    void loadData(const unsigned char* pixels, int width, int height, int channels, int rowBytes);
    // Draws at (x, y) scaled to w x h, multiplied by the current colour.
    void draw(float x, float y, float w, float h) const;
    void clear();

    bool isAllocated() const { return textureId_ != 0; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }

    // Number of loadData calls made by all textures since start (for tests and benchmarks).
    static long uploadCount();

private:
    unsigned int textureId_ = 0;
    int width_ = 0;
    int height_ = 0;
    int channels_ = 0;
};
