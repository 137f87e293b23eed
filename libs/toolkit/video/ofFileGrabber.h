// ofFileGrabber: a frame source that plays a file in place of a camera.
// An image file (anything OpenCV decodes: PNG, JPEG, ...) is delivered as a
// new frame 30 times a second; a video file at its own frame rate, looping at
// its end (a video of one frame, like a picture). A video frame's time is its
// place in the playback (frame number times the frame period, running on
// across loops), an image's the clock's time at delivery. Frames are RGB, scaled to
// exactly the size asked for. A file that cannot be read gives one error line
// and no frames, like a camera that cannot start: so do a named pipe, a
// device or a directory (refused before they are read), pictures larger than
// 8192 on a side (refused on their header's word before decoding, ours for the
// formats ofImageHeader knows, OpenCV's for the others when its limits are
// set in the environment, see src/processSetup.h) and anything a decoder
// throws at. A video frame above that ceiling is not decoded (FFmpeg's
// decoders are opened with it, see ofFileGrabber.cpp) and is skipped. The
// decoders' own messages are silenced meanwhile.
// Layer: video.
#pragma once

#include <functional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include "ofBaseVideoGrabber.h"
#include "ofUniqueFd.h"

class ofFileGrabber : public ofBaseVideoGrabber {
public:
    // Seconds on a monotonic clock; tests give their own.
    using Clock = std::function<double()>;

    // Larger pictures are refused before decoding: beyond any camera's, and
    // decoding one could take gigabytes.
    static constexpr long maxPictureSide = 8192;

    explicit ofFileGrabber(std::string path, Clock clock = ofSteadySeconds);

    bool initGrabber(int width, int height) override;
    void update() override;
    bool isFrameNew() const override { return frameNew_; }
    unsigned char* getPixels() override { return frame_.empty() ? nullptr : frame_.data; }
    double getFrameTime() const override { return frameTime_; }
    // Since the newest frame was due, on the clock.
    std::optional<double> getFrameAge() const override;
    // The frames that fell due since the last update before the newest.
    long getFramesSkipped() const override { return framesSkipped_; }
    int getWidth() const override { return frame_.cols; }
    int getHeight() const override { return frame_.rows; }
    void close() override;
    // The next frame's due time; nothing once stopped.
    bool nextWakeUp(ofWakeUp& wakeUp) const override;
    // The path made absolute, without looking at the file: the same file
    // named from another folder has the same name.
    std::string getSourceName() const override;

private:
    // What the decoders made of the file: a picture, or the open `video_`
    // with its first frame in `decoded_`.
    struct Contents {
        cv::Mat image;
        bool isVideo = false;
        long width = 0, height = 0;     // 0: not known
        bool refusedAsTooLarge = false; // OpenCV's reader refused it on its header's size
    };

    // The file opened for reading when it is a regular file; an empty owner after one line.
    ofUniqueFd openRegularFile() const;
    // Decodes the file open at `fd`; `knownPicture`: its header is a picture's.
    Contents decode(int fd, bool knownPicture);
    // Applies the size ceiling and starts delivering; false after one line.
    bool start(const Contents& contents, int width, int height);
    // Reads the next video frame into `decoded_`, rewinding at the end; a
    // video of one frame is closed and its frame kept as a still picture.
    bool readVideoFrame();
    void storeFrame(const cv::Mat& source);
    void reportTooLarge(long pictureWidth, long pictureHeight) const;

    std::string path_;
    Clock clock_;
    cv::VideoCapture video_;
    cv::Mat decoded_; // the last video frame as decoded (BGR)
    cv::Mat reading_; // the frame being read, swapped into `decoded_` when whole
    long framesSinceRewind_ = 0;
    cv::Mat scaled_; // `decoded_` or the image at the requested size (BGR)
    cv::Mat frame_;  // the delivered frame: RGB, requested size, packed rows
    double framePeriod_ = 1.0 / 30;
    double startTime_ = 0;
    long framesDelivered_ = 0;
    double frameTime_ = 0;
    double frameDue_ = 0; // on the clock
    long framesSkipped_ = 0;
    bool started_ = false;
    bool frameNew_ = false;
};
