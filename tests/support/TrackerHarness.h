// TrackerHarness: a set-up testApp fed by a ScriptedGrabber, and a frame
// builder that works in the coordinates of the mirrored picture (what the
// tracker shows and indexes), so tests need not undo the flip themselves.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "ScriptedGrabber.h"
#include "testApp.h"

using Rgb = std::array<unsigned char, 3>;

class MirroredFrame {
public:
    MirroredFrame(int width, int height, Rgb fill = {0, 0, 0});
    // Sets pixel (x, y) of the picture as the tracker shows it.
    void set(int x, int y, Rgb color);
    void fillRect(int x, int y, int w, int h, Rgb color);
    // The camera's frame: the same picture, not yet mirrored.
    const std::vector<unsigned char>& cameraBytes() const { return bytes; }

private:
    int width, height;
    std::vector<unsigned char> bytes;
};

class TrackerHarness {
public:
    TrackerHarness();
    // Delivers the frame and runs one update.
    void process(const MirroredFrame& frame);
    MirroredFrame blankFrame(Rgb fill = {0, 0, 0}) const { return MirroredFrame(320, 240, fill); }

    std::unique_ptr<testApp> app;
    ScriptedGrabber* grabber; // owned by app->grabber
};
