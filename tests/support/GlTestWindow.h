// GlTestWindow: a toolkit window with a current OpenGL context for GL-level
// tests, on a private Xvfb (Mesa llvmpipe).
//
// GLUT allows one initialisation per process, so the window is opened once
// and shared by every test of the process; Xvfb ends with the process. Tests
// draw into the back buffer between beginFrame() and readBack() and never run
// the event loop. Pixels read back have their origin at the top left;
// rgb() gives them as 0xRRGGBB.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

class GlTestWindow {
public:
    static constexpr int width = 400;
    static constexpr int height = 300;

    // The shared window; opens it on first use. Check ready() before drawing.
    static GlTestWindow& instance();
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Clears the back buffer to black, sets up pixel coordinates and the
    // default style: white, filled.
    void beginFrame();
    // Reads the back buffer, for rgb().
    void readBack();

    // The pixel as 0xRRGGBB, from the last readBack().
    uint32_t rgb(int x, int y) const;

private:
    GlTestWindow();
    std::string error_;
    cv::Mat pixels_; // 8-bit R, G, B, row 0 at the top
};
