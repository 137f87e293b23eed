// Any file contents as the frame source: images of every format OpenCV
// reads, videos, and garbage. Checked: a start either delivers frames of the
// requested size or fails, and nothing thrown escapes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzSupport.h"
#include "ofFileGrabber.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzScratchDirectory() + "/source";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    fuzzCheck(file != nullptr, "scratch file opens");
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    double now = 0;
    ofFileGrabber grabber(path, [&now] { return now; });
    const bool started = grabber.initGrabber(32, 24);
    for (int step = 0; step < 3; ++step) {
        now += 0.5;
        grabber.update();
        fuzzCheck(!grabber.isFrameNew() || grabber.getPixels() != nullptr, "a new frame has pixels");
    }
    fuzzCheck(started == (grabber.getPixels() != nullptr), "frames exactly when started");
    if (started) fuzzCheck(grabber.getWidth() == 32 && grabber.getHeight() == 24, "frames of the size asked");
    grabber.close();
    return 0;
}
