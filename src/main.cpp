// colortracker: a live camera colour tracker. The frame source, the OSC
// destinations and the OSC control address come from TRACKER_SOURCE,
// TRACKER_OSC and TRACKER_LISTEN; the command line is ignored.
// Layer: the tracker (src/).
#include <cstdlib>

#include <opencv2/core.hpp>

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

int main() {
    // Everything runs on the main thread: OpenCV's worker pool gains nothing
    // on frames this small and would only compete with the GL driver.
    cv::setNumThreads(0);
    TrackerOptions options;
    options.source = environment("TRACKER_SOURCE");
    options.osc = environment("TRACKER_OSC");
    options.listen = environment("TRACKER_LISTEN");
    ofAppGlutWindow window(Tracker::applicationName);
    ofSetupOpenGL(&window, testApp::windowWidth, testApp::windowHeight, OF_WINDOW);
    ofRunApp(new testApp(options));
    return 0;
}
