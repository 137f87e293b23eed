// colortracker: a live camera colour tracker. The command line is read
// first, before anything opens a window, so that --help, --version and every
// mistake in the options work without a display; then each setting is taken
// from its option, else its environment variable, else the config file.
// With --headless it runs without a window (HeadlessRun).
// Layer: the tracker's front ends (src/app/).
#include <cstdio>

#include <opencv2/core.hpp>

#include "commandLine.h"
#include "configFile.h"
#include "headlessRun.h"
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofPreferences.h"
#include "processSetup.h"
#include "settingSources.h"
#include "testApp.h"
#include "tracker.h"

int main(int argc, char* argv[]) {
    setUpProcess();
    const CommandLine commandLine = parseCommandLine(argc, argv);
    if (commandLine.exitStatus) {
        std::fputs(commandLine.output.c_str(), stdout);
        std::fputs(commandLine.error.c_str(), stderr);
        return *commandLine.exitStatus;
    }
    TrackerOptions options;
    options.headless = commandLine.headless;
    options.useDefaults = commandLine.useDefaults;
    options.newHttpToken = commandLine.newHttpToken;
    const ofPreferences preferences(Tracker::applicationName);
    takeTrackerSettings(options, commandLine.settings, environmentSettings(),
                        readConfigFile(configFilePath(preferences)));

    // Everything runs on the main thread: OpenCV's worker pool gains nothing
    // on frames this small and would only compete with the GL driver.
    cv::setNumThreads(0);
    if (options.headless) {
        Tracker tracker;
        return runHeadless(tracker, options);
    }
    ofAppGlutWindow window(Tracker::applicationName, "or run without a window: colortracker --headless");
    ofSetupOpenGL(&window, testApp::windowWidth, testApp::windowHeight, OF_WINDOW);
    return ofRunApp(new testApp(options));
}
