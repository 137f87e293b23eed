// colortracker-soak: runs the tracker for many frames (100,000 by default)
// on the demo clip, each through update and draw in a real GL context
// (Mesa on a private Xvfb), and checks that nothing accumulates: resident
// memory may grow by less than 1 MB after the first 1,000 frames, and the
// open file descriptors and live GL textures must be as many at the end as
// then. The clock is the frame count, so every update decodes a new frame
// (the clip loops every 300). Resident memory is compared as the highest
// value over one loop of the clip (frames 1,001 to 1,300, then the last
// 300), since a decoder buffer of about 1 MB comes and goes within a loop.
// Prints the figures every 10,000 frames; exits 1 when a check fails.
//
// Usage: colortracker-soak CLIP [FRAMES]
#include <GL/gl.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "GlTestWindow.h"
#include "ofFileGrabber.h"
#include "testApp.h"

namespace {
const long warmUpFrames = 1000;
const long clipFrames = 300;
const long reportInterval = 10000;
const long allowedGrowthKb = 1024;
// Texture names the probe looks at; the tracker uses six.
const GLuint textureNamesProbed = 4096;

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

int openDescriptors() {
    int count = 0;
    if (DIR* directory = ::opendir("/proc/self/fd")) {
        while (dirent* entry = ::readdir(directory)) count += entry->d_name[0] != '.';
        ::closedir(directory);
    }
    return count - 1; // the listing's own
}

int liveTextures() {
    int count = 0;
    for (GLuint name = 1; name <= textureNamesProbed; ++name) count += glIsTexture(name) == GL_TRUE;
    return count;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CLIP [FRAMES]\n", argv[0]);
        return 2;
    }
    const long frames = argc > 2 ? std::atol(argv[2]) : 100000;
    GlTestWindow& window = GlTestWindow::instance();
    if (!window.ready()) {
        std::fprintf(stderr, "soak: no GL window: %s\n", window.error().c_str());
        return 2;
    }

    // As the program's run loop has it (ofRunApp): OpenCV on the main thread.
    cv::setNumThreads(0);
    long frame = 0;
    auto app = std::make_unique<testApp>();
    app->tracker.setGrabber(std::make_unique<ofFileGrabber>(argv[1], [&frame] { return frame / 30.0; }));
    app->setup();

    long baseRss = 0, finalRss = 0; // the highest over one loop of the clip
    int baseFds = 0, baseTextures = 0;
    long framesWithBlob = 0;
    for (frame = 1; frame <= frames; ++frame) {
        app->update();
        window.beginFrame();
        app->draw();
        glFlush();
        framesWithBlob += app->tracker.blobFinder().blobCount > 0;
        if (frame > warmUpFrames && frame <= warmUpFrames + clipFrames) baseRss = std::max(baseRss, residentKb());
        if (frame > frames - clipFrames) finalRss = std::max(finalRss, residentKb());
        if (frame == warmUpFrames || frame % reportInterval == 0 || frame == frames) {
            glFinish();
            if (frame == warmUpFrames) {
                baseFds = openDescriptors();
                baseTextures = liveTextures();
            }
            std::printf("soak: frame %ld: resident %ld kB, %d fds, %d GL textures, blob in %ld frames\n", frame,
                        residentKb(), openDescriptors(), liveTextures(), framesWithBlob);
            std::fflush(stdout);
        }
    }
    if (frames < warmUpFrames + 2 * clipFrames) return 0;
    const long growth = finalRss - baseRss;
    const int fdChange = openDescriptors() - baseFds;
    const int textureChange = liveTextures() - baseTextures;
    std::printf("soak: %ld frames: highest resident memory over a loop of the clip %ld kB after frame %ld, "
                "%ld kB at the end (%+ld kB), fds %+d, GL textures %+d\n",
                frames, baseRss, warmUpFrames, finalRss, growth, fdChange, textureChange);
    const bool flat = growth < allowedGrowthKb && fdChange == 0 && textureChange == 0;
    std::printf("soak: %s\n", flat ? "flat" : "FAILED: something accumulates");
    return flat ? 0 : 1;
}
