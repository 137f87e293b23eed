// ScriptedGrabber: a frame source for tests. Frames handed to deliver() are
// "completed" and taken over, newest only, by the next update(); each carries
// the time given with it, else one frame period (1/30 s) after the last.
// Older frames pending at an update are skipped; the age of the newest is
// what the test sets.
#pragma once

#include <string>
#include <vector>

#include "ofBaseVideoGrabber.h"

class ScriptedGrabber : public ofBaseVideoGrabber {
public:
    bool initGrabber(int w, int h) override;
    void update() override;
    bool isFrameNew() const override { return frameNew_; }
    unsigned char* getPixels() override { return pixels_.empty() ? nullptr : pixels_.data(); }
    double getFrameTime() const override { return frameTime_; }
    std::optional<double> getFrameAge() const override { return frameAge; }
    long getFramesSkipped() const override { return skipped_; }
    int getWidth() const override { return width_; }
    int getHeight() const override { return height_; }
    void close() override {}
    std::string getSourceName() const override { return name; }

    // The name it gives as a source; empty, like a camera that has not opened.
    std::string name;
    // What getFrameAge answers.
    std::optional<double> frameAge;

    // A packed RGB frame of the size given to initGrabber.
    void deliver(std::vector<unsigned char> frame, double seconds = -1) {
        pending_.push_back({std::move(frame), seconds >= 0 ? seconds : lastDelivered_ + 1.0 / 30});
        lastDelivered_ = pending_.back().seconds;
    }

private:
    int width_ = 0, height_ = 0;
    bool frameNew_ = false;
    long skipped_ = 0;
    struct Frame {
        std::vector<unsigned char> pixels;
        double seconds;
    };
    std::vector<unsigned char> pixels_;
    double frameTime_ = 0;
    double lastDelivered_ = 0;
    std::vector<Frame> pending_;
};
