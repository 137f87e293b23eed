// GlTestWindow: Xvfb + ofAppGlutWindow, opened once per test process.
#include "GlTestWindow.h"

#include <GL/gl.h>
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <opencv2/core.hpp>

#include "XvfbSession.h"
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"

namespace {
// The GL driver is loaded with dlopen and unloaded when the display closes
// at exit, before LeakSanitizer looks: its window buffer would then be
// reported from an unknown module, beyond the reach of the suppressions
// that name the driver (tests/sanitizers/leaks.supp). Everything loaded by
// now stays mapped instead.
void keepLoadedLibrariesMapped() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
} // namespace

GlTestWindow& GlTestWindow::instance() {
    static GlTestWindow window;
    return window;
}

GlTestWindow::GlTestWindow() {
    // Kept for the life of the process: the GL context lives on its display.
    static XvfbSession xvfb;
    if (!xvfb.start(error_)) return;
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("XAUTHORITY", xvfb.authority().c_str(), 1);
    static ofAppGlutWindow window("colortracker");
    ofSetupOpenGL(&window, width, height, OF_WINDOW);
    keepLoadedLibrariesMapped();
}

void GlTestWindow::beginFrame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ofSetupScreen(width, height);
    ofSetColor(255, 255, 255);
    ofFill();
}

void GlTestWindow::readBack() {
    glFinish();
    cv::Mat bottomUp(height, width, CV_8UC3);
    GLint savedAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &savedAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data);
    glPixelStorei(GL_PACK_ALIGNMENT, savedAlignment);
    cv::flip(bottomUp, pixels_, 0);
}

uint32_t GlTestWindow::rgb(int x, int y) const {
    const cv::Vec3b& p = pixels_.at<cv::Vec3b>(y, x);
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}
