// trackerSource: see trackerSource.h.
// Layer: the tracker's core (src/core/).
#include "trackerSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ofFileGrabber.h"
#include "ofLog.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"
#include "ofV4l2SystemIo.h"

namespace {
// The cameras of the folder TRACKER_DEVICE_DIR names, else of /dev. A value
// that is no folder is told once; no camera is found there.
std::shared_ptr<ofV4l2DeviceIo> cameraDevices() {
    const char* folder = std::getenv("TRACKER_DEVICE_DIR");
    if (folder == nullptr || *folder == '\0') return std::make_shared<ofV4l2SystemIo>();
    struct stat info;
    if (::stat(folder, &info) != 0)
        ofLogf(OF_LOG_ERROR, "TRACKER_DEVICE_DIR: cannot look for cameras in %s: %s", folder, std::strerror(errno));
    else if (!S_ISDIR(info.st_mode))
        ofLogf(OF_LOG_ERROR, "TRACKER_DEVICE_DIR: cannot look for cameras in %s: not a folder", folder);
    return std::make_shared<ofV4l2SystemIo>(folder);
}
} // namespace

std::unique_ptr<ofBaseVideoGrabber> makeTrackerSource(const char* choice, const std::string& applicationName) {
    ofPreferences preferences(applicationName);
    if (choice == nullptr || *choice == '\0') return std::make_unique<ofV4l2Grabber>("", preferences, cameraDevices());
    std::string path(choice);
    // A device goes to the camera (which says so when it is no camera);
    // everything else is a file, checked by the file source before it is read.
    struct stat info;
    const bool isDevice = ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
    if (isDevice || path.rfind("/dev/video", 0) == 0)
        return std::make_unique<ofV4l2Grabber>(path, preferences, cameraDevices());
    return std::make_unique<ofFileGrabber>(path);
}
