// colortracker: a live camera colour tracker. The program takes no arguments;
// the command line is ignored.
// Layer: the tracker (src/). Depends on: app (ofAppGlutWindow, ofAppRunner), testApp, OpenCV.
#include <opencv2/core.hpp>

#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "processSetup.h"
#include "testApp.h"

int main(int, char* argv[]) {
    setUpProcess(argv);
    // Everything runs on the main thread: OpenCV's worker pool gains nothing
    // on frames this small and would only compete with the GL driver.
    cv::setNumThreads(0);
    ofAppGlutWindow window(testApp::applicationName);
    ofSetupOpenGL(&window, 720, 380, OF_WINDOW);
    ofRunApp(new testApp);
    return 0;
}
