// ofBaseVideoGrabber: the interface of a frame source behind ofVideoGrabber
// (a camera or a file). Frames are RGB24, rows packed, at the size asked for
// in initGrabber.
// Layer: video.
#pragma once

#include <optional>
#include <string>

#include "ofLoopWait.h"

class ofBaseCameraControls;

enum ofPixelFormat { OF_PIXELS_RGB };

class ofBaseVideoGrabber {
public:
    virtual ~ofBaseVideoGrabber() = default;

    // Starts capture; false when no frame will ever come.
    virtual bool initGrabber(int width, int height) = 0;
    // Takes over the frames completed since the last call; never blocks.
    virtual void update() = 0;
    // True when the last update took over at least one frame.
    virtual bool isFrameNew() const = 0;
    // The newest frame: width x height x 3 bytes; null before the first frame.
    virtual unsigned char* getPixels() = 0;
    // When the newest frame was taken, in seconds on a clock of the source's
    // own that only moves forward (a camera's buffer timestamp, the position
    // in a video file): the time between two frames is their true distance,
    // however late they were handed over.
    virtual double getFrameTime() const = 0;
    // How long ago the newest frame was taken, in seconds, read now on the
    // clock it was timed by (a camera's buffer timestamp, a file frame's due
    // time); nothing in the base form, which cannot tell.
    virtual std::optional<double> getFrameAge() const { return std::nullopt; }
    // The frames the last update passed over for a newer one (they came
    // while the newest was still due); 0 in the base form.
    virtual long getFramesSkipped() const { return 0; }
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual void close() = 0;

    // The camera's adjustable settings, or none for a source without them
    // (the base form).
    virtual ofBaseCameraControls* getCameraControls() { return nullptr; }

    // What the user knows the source by, for what is kept for it: a camera's
    // name, a file's absolute path; empty while it is not known (a camera
    // that has not opened) and in the base form.
    virtual std::string getSourceName() const { return {}; }

    // A camera is there but another program holds it (it is taken once
    // free); false in the base form.
    virtual bool isCameraBusy() const { return false; }

    // A camera is being opened: whether the start found one is not known
    // yet (it goes on at each update); false in the base form.
    virtual bool isOpening() const { return false; }

    // The most frames a second to ask of the source; 0, the fastest it
    // gives. Before initGrabber. The base form (a file, which plays at its
    // own pace) takes no notice.
    virtual void setDesiredFrameRate(int) {}

    // The base forms log that they are not implemented and change nothing.
    virtual void videoSettings();
    virtual void setPixelFormat(ofPixelFormat format);

    // What wakes the run loop when the next frame can be taken (see
    // ofLoopWait); the base cannot tell, so the loop keeps polling it.
    virtual bool nextWakeUp(ofWakeUp&) const { return false; }
};
