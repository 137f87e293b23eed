// ScriptedGrabber: a frame source for tests. Frames handed to deliver() are
// "completed" and taken over, newest only, by the next update().
#pragma once

#include <string>
#include <vector>

#include "ofBaseVideoGrabber.h"

class ScriptedGrabber : public ofBaseVideoGrabber {
public:
    bool initGrabber(int w, int h) override;
    void update() override;
    bool isFrameNew() const override { return frameNew; }
    unsigned char* getPixels() override { return pixels.empty() ? nullptr : pixels.data(); }
    int getWidth() const override { return width; }
    int getHeight() const override { return height; }
    void close() override {}
    std::string getSourceName() const override { return name; }

    // The name it gives as a source; empty, like a camera that has not opened.
    std::string name;

    // A packed RGB frame of the size given to initGrabber.
    void deliver(std::vector<unsigned char> frame) { pending.push_back(std::move(frame)); }

private:
    int width = 0, height = 0;
    bool frameNew = false;
    std::vector<unsigned char> pixels;
    std::vector<std::vector<unsigned char>> pending;
};
