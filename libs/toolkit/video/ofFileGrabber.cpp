// ofFileGrabber: image and video files as a frame source (see ofFileGrabber.h).
// Frame n is due at start + n * period; an update that finds several frames
// due skips to the newest, as a camera that is read late would, unless so
// many are due that decoding them would stall the loop.
// Layer: video.
#include "ofFileGrabber.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ofLog.h"

namespace {
// More frames due than this at one update means the process was stopped or
// starved: playback goes on from where it was instead of decoding them all.
const long maxFramesCaughtUp = 30;
} // namespace

ofFileGrabber::ofFileGrabber(std::string path, Clock clock) : path(std::move(path)), clock(std::move(clock)) {}

double ofFileGrabber::steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool ofFileGrabber::initGrabber(int width, int height) {
    close();
    frame.release(); // a failed start shows nothing of an earlier one
    if (width <= 0 || height <= 0) {
        ofLogf(OF_LOG_ERROR, "frame source %s: invalid frame size %ix%i", path.c_str(), width, height);
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        ofLogf(OF_LOG_ERROR, "cannot read frame source %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    frame.create(height, width, CV_8UC3);

    // The decoders' own complaints are replaced by the one line below
    // (FFmpeg reads its level once, when OpenCV first loads it: -8 is quiet).
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    const auto openCvLogLevel = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
    const bool isImage = !image.empty();
    if (!isImage) video.open(path, cv::CAP_FFMPEG);
    const bool isVideo = !isImage && video.isOpened() && readVideoFrame();
    cv::utils::logging::setLogLevel(openCvLogLevel);

    if (isImage) {
        storeFrame(image);
    } else {
        if (!isVideo) {
            video.release();
            frame.release();
            ofLogf(OF_LOG_ERROR, "cannot read frame source %s: not a readable image or video file", path.c_str());
            return false;
        }
        double fps = video.get(cv::CAP_PROP_FPS);
        framePeriod = std::isfinite(fps) && fps > 0 && fps <= 1000 ? 1.0 / fps : 1.0 / 30;
    }
    startTime = clock();
    framesDelivered = 0;
    started = true;
    return true;
}

void ofFileGrabber::update() {
    frameNew = false;
    if (!started) return;
    // The small allowance keeps a frame that is due exactly now from being
    // put off by rounding.
    const double now = clock();
    long due = static_cast<long>(std::floor((now - startTime) / framePeriod + 1e-6)) + 1;
    if (due <= framesDelivered) return;
    if (due - framesDelivered > maxFramesCaughtUp) {
        startTime = now - framesDelivered * framePeriod;
        due = framesDelivered + 1;
    }
    if (video.isOpened()) {
        // The first frame was decoded at start; later ones are read in order,
        // dropping those that are already overdue.
        for (long n = std::max(framesDelivered, 1L); n < due; n++) {
            if (!readVideoFrame()) {
                ofLogf(OF_LOG_ERROR, "frame source %s: cannot decode the next frame, playback stopped", path.c_str());
                close();
                return;
            }
        }
        storeFrame(decoded);
    }
    // An image file's frame stays as stored at start: each due frame is only
    // flagged new.
    framesDelivered = due;
    frameNew = true;
}

bool ofFileGrabber::readVideoFrame() {
    if (video.read(decoded) && !decoded.empty()) return true;
    video.set(cv::CAP_PROP_POS_FRAMES, 0);
    return video.read(decoded) && !decoded.empty();
}

void ofFileGrabber::storeFrame(const cv::Mat& source) {
    if (source.size() == frame.size()) {
        cv::cvtColor(source, frame, cv::COLOR_BGR2RGB);
        return;
    }
    const int interpolation = source.cols > frame.cols ? cv::INTER_AREA : cv::INTER_LINEAR;
    cv::resize(source, scaled, frame.size(), 0, 0, interpolation);
    cv::cvtColor(scaled, frame, cv::COLOR_BGR2RGB);
}

void ofFileGrabber::close() {
    video.release();
    started = false;
    frameNew = false;
}
