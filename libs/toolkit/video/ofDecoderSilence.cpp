// ofDecoderSilence: standard error and OpenCV's log level swapped out and
// back (see ofDecoderSilence.h). Layer: video.
#include "ofDecoderSilence.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include <opencv2/core/utils/logger.hpp>

ofDecoderSilence::ofDecoderSilence() {
    // FFmpeg reads its level once, when OpenCV first loads it: -8 is quiet.
    setenv("OPENCV_FFMPEG_LOGLEVEL", "-8", 0);
    savedOpenCvLevel_ = cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    std::fflush(stderr);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere < 0) return;
    savedStderr_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (savedStderr_ >= 0) ::dup2(nowhere, STDERR_FILENO);
    ::close(nowhere);
}

ofDecoderSilence::~ofDecoderSilence() {
    if (savedStderr_ >= 0) {
        std::fflush(stderr);
        ::dup2(savedStderr_, STDERR_FILENO);
        ::close(savedStderr_);
    }
    cv::utils::logging::setLogLevel(static_cast<cv::utils::logging::LogLevel>(savedOpenCvLevel_));
}
