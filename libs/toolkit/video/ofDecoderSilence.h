// ofDecoderSilence: while one lives, the decoders' own complaints (libjpeg's
// "Premature end of JPEG file", libpng's errors, FFmpeg's and OpenCV's log)
// go nowhere, so that the caller's one log line stands alone.
//
// Standard error is pointed at /dev/null and OpenCV's log level set to
// silent; both are put back when it ends. Process-wide: meant for the main
// thread, around a decoder call, never across a log line of our own.
// Cost: five system calls each way.
// Layer: video.
#pragma once

#include "ofUniqueFd.h"

class ofDecoderSilence {
public:
    ofDecoderSilence();
    ~ofDecoderSilence();
    ofDecoderSilence(const ofDecoderSilence&) = delete;
    ofDecoderSilence& operator=(const ofDecoderSilence&) = delete;

private:
    ofUniqueFd savedStderr_; // the real standard error, put back at the end
    int savedOpenCvLevel_ = 0;
};
