// ofFileGrabber: a frame source that plays a file in place of a camera.
// An image file (anything OpenCV decodes: PNG, JPEG, ...) is delivered as a
// new frame 30 times a second; a video file at its own frame rate, looping at
// its end. A video frame's time is its place in the playback (frame number
// times the frame period, running on across loops), an image's the clock's
// time at delivery. Frames are RGB, scaled to exactly the size asked for. A file that
// cannot be read gives one error line and no frames, like a camera that
// cannot start: so do a named pipe, a device or a directory (refused before
// they are read), pictures larger than 8192 on a side (refused on their
// header's word when the format is known, before decoding) and anything a
// decoder throws at. The decoders' own messages are silenced meanwhile.
// Layer: video. Depends on: core (ofLog), ofBaseVideoGrabber, ofImageHeader,
// ofDecoderSilence, OpenCV.
#pragma once

#include <functional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "ofBaseVideoGrabber.h"

class ofFileGrabber : public ofBaseVideoGrabber {
public:
    // Seconds on a monotonic clock; tests give their own.
    using Clock = std::function<double()>;

    explicit ofFileGrabber(std::string path, Clock clock = steadySeconds);

    bool initGrabber(int width, int height) override;
    void update() override;
    bool isFrameNew() const override { return frameNew; }
    unsigned char* getPixels() override { return frame.empty() ? nullptr : frame.data; }
    double getFrameTime() const override { return frameTime; }
    int getWidth() const override { return frame.cols; }
    int getHeight() const override { return frame.rows; }
    void close() override;
    // The next frame's due time; nothing once stopped.
    bool nextWakeUp(ofWakeUp& wakeUp) const override;

    static double steadySeconds() { return ofSteadySeconds(); }

private:
    // Reads the next video frame into `decoded`, rewinding at the end.
    bool readVideoFrame();
    void storeFrame(const cv::Mat& source);
    void reportTooLarge(long pictureWidth, long pictureHeight);

    std::string path;
    Clock clock;
    cv::VideoCapture video;
    cv::Mat decoded; // the last video frame as decoded (BGR)
    cv::Mat scaled;  // `decoded` or the image at the requested size (BGR)
    cv::Mat frame;   // the delivered frame: RGB, requested size, packed rows
    double framePeriod = 1.0 / 30;
    double startTime = 0;
    long framesDelivered = 0;
    double frameTime = 0;
    bool started = false;
    bool frameNew = false;
};
