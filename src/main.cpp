// colortracker: a live camera colour tracker. The frame source and the OSC
// destinations come from TRACKER_SOURCE and TRACKER_OSC. Of the command
// line only a first argument --headless is understood (no window); anything
// else is ignored.
// Layer: the tracker (src/).
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/core.hpp>

#include "HeadlessRun.h"
#include "Tracker.h"
#include "TrackerOptions.h"
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "testApp.h"

namespace {
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}
} // namespace

int main(int argc, char** argv) {
    // Everything runs on the main thread: OpenCV's worker pool gains nothing
    // on frames this small and would only compete with the GL driver.
    cv::setNumThreads(0);
    TrackerOptions options;
    options.source = environment("TRACKER_SOURCE");
    options.osc = environment("TRACKER_OSC");
    options.headless = argc > 1 && std::strcmp(argv[1], "--headless") == 0;
    if (options.headless) {
        Tracker tracker;
        return runHeadless(tracker, options);
    }
    ofAppGlutWindow window(Tracker::applicationName);
    ofSetupOpenGL(&window, testApp::windowWidth, testApp::windowHeight, OF_WINDOW);
    ofRunApp(new testApp(options));
    return 0;
}
