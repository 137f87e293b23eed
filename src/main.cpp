// colortracker: a live camera colour tracker. The command line is read
// first, before anything opens a window, so that --help, --version and every
// mistake in the options work without a display.
// Layer: the tracker (src/). Depends on: app (ofAppGlutWindow, ofAppRunner), testApp, commandLine, OpenCV.
#include <cstdio>

#include <opencv2/core.hpp>

#include "commandLine.h"
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "testApp.h"

int main(int argc, char* argv[]) {
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.exitStatus) {
        std::fputs(commandLine.output.c_str(), stdout);
        std::fputs(commandLine.error.c_str(), stderr);
        return *commandLine.exitStatus;
    }
    // Everything runs on the main thread: OpenCV's worker pool gains nothing
    // on frames this small and would only compete with the GL driver.
    cv::setNumThreads(0);
    ofAppGlutWindow window(testApp::applicationName);
    ofSetupOpenGL(&window, 720, 380, OF_WINDOW);
    ofRunApp(new testApp);
    return 0;
}
