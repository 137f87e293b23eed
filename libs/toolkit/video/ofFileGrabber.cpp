// ofFileGrabber: image and video files as a frame source (see ofFileGrabber.h).
// Frame n is due at start + n * period; an update that finds several frames
// due skips to the newest, as a camera that is read late would, unless so
// many are due that decoding them would stall the loop.
// Layer: video.
#include "ofFileGrabber.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ofDecoderSilence.h"
#include "ofFrameScaling.h"
#include "ofImageHeader.h"
#include "ofLog.h"

namespace {
// More frames due than this at one update means the process was stopped or
// starved: playback goes on from where it was instead of decoding them all.
const long maxFramesCaughtUp = 30;
// Enough for a JPEG's frame header after the usual metadata segments.
const std::size_t headerBytes = 256 * 1024;

// A side as a container reports it: 0 when it does not say.
long pictureSide(double reported) {
    return std::isfinite(reported) && reported > 0 ? static_cast<long>(std::min(reported, 1e9)) : 0;
}

bool isOverCeiling(long width, long height) {
    return width > ofFileGrabber::maxPictureSide || height > ofFileGrabber::maxPictureSide;
}
} // namespace

// The same ceiling for every frame of a video: a frame can be larger than the
// size the container declares (a 16000x16000 one after ten small ones), and
// OpenCV decodes each frame in grab(), before its size can be seen, and gives
// its decoders no options. So FFmpeg's own decoder ceiling is set here, on
// every decoder FFmpeg opens in this process: this definition stands in for
// libavcodec's (a program's own symbol comes first), sets "max_pixels" and
// calls the real one. A larger frame is then refused before anything is
// allocated, and the video plays on without it.
extern "C" int avcodec_open2(void* context, const void* codec, void** options) {
    using Open = int (*)(void*, const void*, void**);
    using SetOption = int (*)(void*, const char*, const char*, int);
    static const auto realOpen = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "avcodec_open2"));
    static const auto setOption = reinterpret_cast<SetOption>(::dlsym(RTLD_DEFAULT, "av_opt_set"));
    static const std::string maxPixels = std::to_string(ofFileGrabber::maxPictureSide * ofFileGrabber::maxPictureSide);
    if (realOpen == nullptr) return -ENOSYS;
    if (setOption != nullptr) setOption(context, "max_pixels", maxPixels.c_str(), 0);
    return realOpen(context, codec, options);
}

ofFileGrabber::ofFileGrabber(std::string path, Clock clock) : path_(std::move(path)), clock_(std::move(clock)) {}

bool ofFileGrabber::initGrabber(int width, int height) {
    close();
    frame_.release(); // a failed start shows nothing of an earlier one
    if (width <= 0 || height <= 0) {
        ofLogf(OF_LOG_ERROR, "frame source %s: invalid frame size %ix%i", path_.c_str(), width, height);
        return false;
    }
    const ofUniqueFd file = openRegularFile();
    if (!file.isValid()) return false;
    std::vector<unsigned char> head(headerBytes);
    const ssize_t headRead = ::pread(file.get(), head.data(), head.size(), 0);
    const std::optional<ofImageSize> declared =
        ofReadImageSize(head.data(), headRead > 0 ? static_cast<std::size_t>(headRead) : 0);
    if (declared && isOverCeiling(declared->width, declared->height)) {
        reportTooLarge(declared->width, declared->height);
        return false;
    }
    const Contents contents = decode(file.get(), declared.has_value());
    return start(contents, width, height);
}

// Only a regular file is opened at all (opening a device can act on it, a
// named pipe would wait for a writer). It is opened once, without waiting,
// and checked again; the decoders then read this very file through the
// descriptor, so what was checked is what they read.
ofUniqueFd ofFileGrabber::openRegularFile() const {
    struct stat info;
    const bool mayOpen = ::stat(path_.c_str(), &info) != 0 || S_ISREG(info.st_mode); // else open says why
    ofUniqueFd file(mayOpen ? ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1);
    if (mayOpen && !file.isValid()) {
        ofLogf(OF_LOG_ERROR, "cannot read frame source %s: %s", path_.c_str(), std::strerror(errno));
        return file;
    }
    if (!mayOpen || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        ofLogf(OF_LOG_ERROR, "cannot read frame source %s: not a regular file", path_.c_str());
        return ofUniqueFd();
    }
    return file;
}

// Any failure of the decoders, thrown or returned, ends in an empty result.
ofFileGrabber::Contents ofFileGrabber::decode(int fd, bool knownPicture) {
    std::string source = "/proc/self/fd/" + std::to_string(fd);
    if (::access(source.c_str(), R_OK) != 0) source = path_; // no /proc: the name it is
    Contents contents;
    try {
        const ofDecoderSilence silence;
        contents.image = cv::imread(source, cv::IMREAD_COLOR);
        contents.width = contents.image.cols;
        contents.height = contents.image.rows;
        // A picture whose header was read but that does not decode is a
        // broken picture, not a video: FFmpeg's own picture decoders are not
        // given it (its WebP decoder aborts the process on some).
        if (contents.image.empty() && !knownPicture && video_.open(source, cv::CAP_FFMPEG)) {
            contents.width = pictureSide(video_.get(cv::CAP_PROP_FRAME_WIDTH));
            contents.height = pictureSide(video_.get(cv::CAP_PROP_FRAME_HEIGHT));
            framesSinceRewind_ = 0;
            contents.isVideo = !isOverCeiling(contents.width, contents.height) && readVideoFrame();
        }
    } catch (const cv::Exception& error) {
        contents = Contents{};
        contents.refusedAsTooLarge = error.func == "validateInputImageSize";
    } catch (...) {
        contents = Contents{};
    }
    if (!contents.isVideo) video_.release();
    return contents;
}

bool ofFileGrabber::start(const Contents& contents, int width, int height) {
    if (contents.refusedAsTooLarge) {
        ofLogf(OF_LOG_ERROR, "cannot read frame source %s: its pictures are more than %ld on a side", path_.c_str(),
               maxPictureSide);
        return false;
    }
    if (isOverCeiling(contents.width, contents.height)) {
        video_.release();
        reportTooLarge(contents.width, contents.height);
        return false;
    }
    if (contents.image.empty() && !contents.isVideo) {
        ofLogf(OF_LOG_ERROR, "cannot read frame source %s: not a readable image or video file", path_.c_str());
        return false;
    }
    frame_.create(height, width, CV_8UC3);
    if (contents.isVideo) {
        double fps = video_.get(cv::CAP_PROP_FPS);
        framePeriod_ = std::isfinite(fps) && fps > 0 && fps <= 1000 ? 1.0 / fps : 1.0 / 30;
    } else {
        storeFrame(contents.image);
    }
    startTime_ = clock_();
    framesDelivered_ = 0;
    started_ = true;
    return true;
}

void ofFileGrabber::update() {
    frameNew_ = false;
    framesSkipped_ = 0;
    if (!started_) return;
    // The small allowance keeps a frame that is due exactly now from being
    // put off by rounding.
    const double now = clock_();
    if (!std::isfinite(now)) return; // a clock gone wrong delivers nothing rather than anything
    // Clamped before it becomes an integer: a clock that jumps anywhere is a
    // stall, or nothing due.
    long due = static_cast<long>(std::clamp(std::floor((now - startTime_) / framePeriod_ + 1e-6), -1.0, 1e15)) + 1;
    if (due <= framesDelivered_) return;
    if (due - framesDelivered_ > maxFramesCaughtUp) {
        startTime_ = now - framesDelivered_ * framePeriod_;
        due = framesDelivered_ + 1;
    }
    if (video_.isOpened()) {
        // The first frame was decoded at start; later ones are read in order,
        // dropping those that are already overdue.
        for (long n = std::max(framesDelivered_, 1L); n < due && video_.isOpened(); n++) {
            if (!readVideoFrame()) {
                ofLogf(OF_LOG_ERROR, "frame source %s: cannot decode the next frame, playback stopped", path_.c_str());
                close();
                return;
            }
        }
        storeFrame(decoded_);
        frameTime_ = (due - 1) * framePeriod_;
    } else {
        frameTime_ = now;
    }
    // An image file's frame stays as stored at start: each due frame is only
    // flagged new.
    framesSkipped_ = due - framesDelivered_ - 1;
    frameDue_ = startTime_ + static_cast<double>(due - 1) * framePeriod_;
    framesDelivered_ = due;
    frameNew_ = true;
}

std::optional<double> ofFileGrabber::getFrameAge() const {
    if (framesDelivered_ == 0) return std::nullopt;
    return clock_() - frameDue_;
}

bool ofFileGrabber::readVideoFrame() {
    // read() empties the picture it fails on: `decoded_` keeps the last good one.
    auto readInto = [this] {
        if (!video_.read(reading_) || reading_.empty()) return false;
        std::swap(reading_, decoded_);
        ++framesSinceRewind_;
        return true;
    };
    try {
        if (readInto()) return true;
        // OpenCV cannot rewind a video of one frame (the frame after the seek
        // is missing): it is a still picture, the one in `decoded_`.
        if (framesSinceRewind_ == 1) {
            video_.release();
            return true;
        }
        video_.set(cv::CAP_PROP_POS_FRAMES, 0);
        framesSinceRewind_ = 0;
        return readInto();
    } catch (...) {
        return false; // reported by the caller
    }
}

void ofFileGrabber::reportTooLarge(long pictureWidth, long pictureHeight) const {
    ofLogf(OF_LOG_ERROR, "cannot read frame source %s: its pictures are %ldx%ld, more than %ld on a side",
           path_.c_str(), pictureWidth, pictureHeight, maxPictureSide);
}

void ofFileGrabber::storeFrame(const cv::Mat& source) {
    if (source.size() == frame_.size()) {
        cv::cvtColor(source, frame_, cv::COLOR_BGR2RGB);
        return;
    }
    cv::resize(source, scaled_, frame_.size(), 0, 0, ofFrameInterpolation(source.size(), frame_.size()));
    cv::cvtColor(scaled_, frame_, cv::COLOR_BGR2RGB);
}

bool ofFileGrabber::nextWakeUp(ofWakeUp& wakeUp) const {
    // update() takes the next frame once (now - start) / period + 1e-6
    // reaches the count delivered; half the allowance keeps rounding from
    // waking the loop a hair too early.
    if (started_) wakeUp.dueSeconds = startTime_ + (framesDelivered_ - 0.5e-6) * framePeriod_;
    return true;
}

std::string ofFileGrabber::getSourceName() const {
    std::error_code noWorkingDirectory;
    const std::filesystem::path absolute = std::filesystem::absolute(path_, noWorkingDirectory);
    if (noWorkingDirectory) return path_;
    return absolute.lexically_normal().string();
}

void ofFileGrabber::close() {
    video_.release();
    started_ = false;
    frameNew_ = false;
}
