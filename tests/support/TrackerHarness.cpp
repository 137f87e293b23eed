// TrackerHarness: see TrackerHarness.h.
#include "TrackerHarness.h"

MirroredFrame::MirroredFrame(int width, int height, Rgb fill)
    : width(width), height(height), bytes(static_cast<size_t>(width) * height * 3) {
    fillRect(0, 0, width, height, fill);
}

void MirroredFrame::set(int x, int y, Rgb color) {
    size_t offset = (static_cast<size_t>(y) * width + (width - 1 - x)) * 3;
    for (int c = 0; c < 3; c++) bytes[offset + c] = color[c];
}

void MirroredFrame::fillRect(int x, int y, int w, int h, Rgb color) {
    for (int row = y; row < y + h; row++)
        for (int column = x; column < x + w; column++) set(column, row, color);
}

TrackerHarness::TrackerHarness() : app(std::make_unique<testApp>()) {
    auto source = std::make_unique<ScriptedGrabber>();
    grabber = source.get();
    app->grabber.setGrabber(std::move(source));
    app->setup();
}

void TrackerHarness::process(const MirroredFrame& frame) {
    grabber->deliver(frame.cameraBytes());
    app->update();
}
