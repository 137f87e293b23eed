// Any TRACKER_SOURCE value (as makeTrackerSource gets it): file names,
// device names, text that is neither.
// Checked: the start fails or delivers frames of the size asked, and
// updates and closing after it are harmless. Runs in the scratch directory,
// so relative names find only what other inputs left there.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "trackerSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Camera settings, were any stored, stay in the scratch directory too.
    static const bool inScratch = ::chdir(fuzzScratchDirectory().c_str()) == 0 &&
                                  ::setenv("XDG_CONFIG_HOME", fuzzScratchDirectory().c_str(), 1) == 0;
    fuzzCheck(inScratch, "scratch directory entered");
    // The environment holds text up to its first NUL.
    const std::string value(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<ofBaseVideoGrabber> grabber = makeTrackerSource(value.c_str(), "colortracker-fuzz");
    fuzzCheck(grabber != nullptr, "a source is made");
    const bool started = grabber->initGrabber(32, 24);
    grabber->update();
    if (started && grabber->isFrameNew())
        fuzzCheck(grabber->getWidth() == 32 && grabber->getHeight() == 24 && grabber->getPixels() != nullptr,
                  "frames of the size asked");
    grabber->close();
    return 0;
}
