// dialogHost: a small program for the end-to-end check of the camera settings
// dialog, since the real program cannot reach a scripted camera. It is the
// tracker's window (testApp, its run and its keys: p opens the dialog,
// Escape and the stop signals end it) over a V4L2 grabber on
// FakeV4l2Device (webcam controls, a grey picture each pass).
// At start it prints "preferences: <path>", where confirmed settings go, and
// then "control <id>=<value>" for every control value the camera takes.
#include <signal.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "FakeV4l2Device.h"
#include "tracker.h"
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofPreferences.h"
#include "ofStopRequest.h"
#include "ofV4l2Grabber.h"
#include "testApp.h"

namespace {
const char* const cameraPath = "/dev/video0";
const int frameWidth = Tracker::defaultWidth, frameHeight = Tracker::defaultHeight;

// The scripted camera, telling every control value it takes at once: the
// program may end without a chance to tell it later.
class TellingCamera : public FakeV4l2Device {
public:
    int ioctl(int fd, unsigned long request, void* argument) override {
        const int result = FakeV4l2Device::ioctl(fd, request, argument);
        if (request == VIDIOC_S_CTRL && result == 0) {
            const auto* control = static_cast<const v4l2_control*>(argument);
            std::printf("control %u=%d\n", control->id, control->value);
            std::fflush(stdout);
        }
        return result;
    }
};

// The camera and where its settings go, made before the window's tracker
// (which holds a grabber on them) and gone after it.
struct ScriptedCamera {
    ofPreferences preferences{"colortracker"};
    std::shared_ptr<FakeV4l2Device> camera = std::make_shared<TellingCamera>();
    // YUYV: luma 128 and neutral chroma for every pixel.
    std::vector<unsigned char> greyFrame = std::vector<unsigned char>(frameWidth * frameHeight * 2, 128);
};

class DialogHostApp : private ScriptedCamera, public testApp {
public:
    void setup() override {
        camera->addNode(cameraPath).controls = FakeV4l2Device::webcamControls();
        tracker.setGrabber(std::make_unique<ofV4l2Grabber>("", preferences, camera));
        testApp::setup();
        std::printf("preferences: %s\n", preferences.getFilePath().c_str());
        std::fflush(stdout);
    }
    void update() override {
        camera->completeFrame(cameraPath, greyFrame);
        testApp::update();
    }
};
} // namespace

int main() {
    // As the program does from its first code on (processSetup): the stop
    // signals wait for the run, also in threads started before it.
    const sigset_t stopping = ofStopSignals();
    sigprocmask(SIG_BLOCK, &stopping, nullptr);
    ofAppGlutWindow window("colortracker");
    ofSetupOpenGL(&window, testApp::windowWidth, testApp::windowHeight, OF_WINDOW);
    return ofRunApp(new DialogHostApp);
}
