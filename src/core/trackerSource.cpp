// trackerSource: see trackerSource.h.
// Layer: the tracker's core (src/core/).
#include "trackerSource.h"

#include <sys/stat.h>

#include "ofFileGrabber.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"

std::unique_ptr<ofBaseVideoGrabber> makeTrackerSource(const char* choice, const std::string& applicationName) {
    ofPreferences preferences(applicationName);
    if (choice == nullptr || *choice == '\0') return std::make_unique<ofV4l2Grabber>("", preferences);
    std::string path(choice);
    // A device goes to the camera (which says so when it is no camera);
    // everything else is a file, checked by the file source before it is read.
    struct stat info;
    const bool isDevice = ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
    if (isDevice || path.rfind("/dev/video", 0) == 0) return std::make_unique<ofV4l2Grabber>(path, preferences);
    return std::make_unique<ofFileGrabber>(path);
}
