// Drawing on the software GL (Mesa llvmpipe on a private Xvfb): the six
// settings lines of the tracker beside the 320x240 RGB picture they sit
// under, each drawn and finished (glFinish) per iteration; the picture's
// texture is uploaded once, before timing, as a frame without a new camera
// picture draws it.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <string>

#include "BenchRatios.h"
#include "GlTestWindow.h"
#include "ofGraphics.h"
#include "ofxCvColorImage.h"

namespace {

bool windowReady(benchmark::State& state) {
    GlTestWindow& window = GlTestWindow::instance();
    if (!window.ready()) {
        state.SkipWithError(window.error().c_str());
        return false;
    }
    window.beginFrame();
    return true;
}

void BM_DrawSettingsText(benchmark::State& state) {
    if (!windowReady(state)) return;
    const std::string lines[] = {"Hue: 60 (a, z)",      "Sat: 255 (s, x)",     "Bri: 255 (d, c)",
                                 "Hue Ancho: 5 (f, v)", "Sat Ancho: 5 (g, b)", "Bri Ancho: 5 (h, n)"};
    ofSetHexColor(0x777777);
    for (auto _ : state) {
        int lineNumber = 1;
        for (const std::string& line : lines) ofDrawBitmapString(line, 10, 240 + 20 * lineNumber++);
        glFinish();
    }
}
BENCHMARK(BM_DrawSettingsText)->Unit(benchmark::kMicrosecond);

void BM_DrawCameraPicture(benchmark::State& state) {
    if (!windowReady(state)) return;
    ofxCvColorImage picture;
    picture.allocate(320, 240);
    cv::randu(picture.getCvImage(), 0, 256);
    picture.draw(0, 0); // the upload
    glFinish();
    ofSetColor(255, 255, 255);
    for (auto _ : state) {
        picture.draw(0, 0);
        glFinish();
    }
}
BENCHMARK(BM_DrawCameraPicture)->Unit(benchmark::kMicrosecond);

const bool registered = [] {
    BenchRatios::add("text/picture", "BM_DrawSettingsText", "BM_DrawCameraPicture", BenchRatios::Clock::wall,
                     BenchRatios::Form::ratioOnly);
    return true;
}();

} // namespace
