// trackerSource: see trackerSource.h.
// Layer: the tracker (src/).
#include "trackerSource.h"

#include "ofFileGrabber.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"

// Picks the frame source from one string: null or empty gives a camera grabber with an empty path,
// a "/dev/video" prefix such as "/dev/video2" that device, and anything else a file grabber.
std::unique_ptr<ofBaseVideoGrabber> makeTrackerSource(const char* choice, const std::string& applicationName) {
    ofPreferences preferences(applicationName);
    if (choice == nullptr || *choice == '\0') return std::make_unique<ofV4l2Grabber>("", preferences);
    std::string path(choice);
    if (path.rfind("/dev/video", 0) == 0) return std::make_unique<ofV4l2Grabber>(path, preferences);
    return std::make_unique<ofFileGrabber>(path);
}
