// ofVideoGrabber: the application's camera. A front over one frame source
// (ofBaseVideoGrabber): by default the first V4L2 camera; the environment
// variable TRACKER_SOURCE names another one, either a camera node
// (/dev/videoN) or an image or video file. Tests put in their own source with
// setGrabber before initGrabber.
#pragma once

#include <memory>

#include "ofBaseVideoGrabber.h"

class ofVideoGrabber {
public:
    ofVideoGrabber() = default;
    ~ofVideoGrabber();
    ofVideoGrabber(const ofVideoGrabber&) = delete;
    ofVideoGrabber& operator=(const ofVideoGrabber&) = delete;

    void setGrabber(std::unique_ptr<ofBaseVideoGrabber> source);

    // Starts the source (chosen as above when none was set). The frame is
    // read through getPixels and drawn through the application's own images,
    // so the grabber keeps no texture: `useTexture` is accepted and unused.
    bool initGrabber(int width, int height, bool useTexture = true);
    void update();
    bool isFrameNew() const;
    // The newest frame, width x height x 3 bytes RGB; null before the first.
    unsigned char* getPixels();
    int getWidth() const;
    int getHeight() const;
    void videoSettings();
    // The sources deliver RGB only; the base logs that the request is not implemented.
    void setPixelFormat(ofPixelFormat format);
    void close();

private:
    std::unique_ptr<ofBaseVideoGrabber> grabber;
};
