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
    const ofUniqueFd nowhere(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!nowhere.isValid()) return;
    savedStderr_.reset(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    if (savedStderr_.isValid()) ::dup2(nowhere.get(), STDERR_FILENO);
}

ofDecoderSilence::~ofDecoderSilence() {
    if (savedStderr_.isValid()) {
        std::fflush(stderr);
        ::dup2(savedStderr_.get(), STDERR_FILENO);
    }
    cv::utils::logging::setLogLevel(static_cast<cv::utils::logging::LogLevel>(savedOpenCvLevel_));
}
