// dialogHost: a small program for the end-to-end check of the camera settings
// dialog, since the real program cannot reach a scripted camera. It opens
// the tracker's window with an application whose key p calls
// videoSettings() on a V4L2 grabber over FakeV4l2Device (webcam controls,
// a grey picture each pass). Escape ends it, as in every toolkit program.
// At start it prints "preferences: <path>", where confirmed settings go, and
// then "control <id>=<value>" for every control value the camera takes.
#include <cstdio>
#include <memory>
#include <vector>

#include "FakeV4l2Device.h"
#include "tracker.h"
#include "ofAppGlutWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofPreferences.h"
#include "ofV4l2Grabber.h"
#include "ofVideoGrabber.h"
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

class DialogHostApp : public ofBaseApp {
public:
    void setup() override {
        camera_->addNode(cameraPath).controls = FakeV4l2Device::webcamControls();
        grabber_.setGrabber(std::make_unique<ofV4l2Grabber>("", preferences_, camera_));
        grabber_.initGrabber(frameWidth, frameHeight, true);
        std::printf("preferences: %s\n", preferences_.getFilePath().c_str());
        std::fflush(stdout);
    }
    void update() override {
        camera_->completeFrame(cameraPath, greyFrame_);
        grabber_.update();
    }
    void draw() override {
        // The grey of the tracker's own labels, where the test harness looks
        // for a first drawn frame.
        ofSetHexColor(0x777777);
        ofDrawBitmapString("p: camera settings   Esc: quit", 10, 260);
    }
    void keyPressed(int key) override {
        if (key == 'p') grabber_.videoSettings();
    }

private:
    ofPreferences preferences_{"colortracker"};
    std::shared_ptr<FakeV4l2Device> camera_ = std::make_shared<TellingCamera>();
    ofVideoGrabber grabber_;
    // YUYV: luma 128 and neutral chroma for every pixel.
    std::vector<unsigned char> greyFrame_ = std::vector<unsigned char>(frameWidth * frameHeight * 2, 128);
};
} // namespace

int main() {
    ofAppGlutWindow window("colortracker");
    ofSetupOpenGL(&window, testApp::windowWidth, testApp::windowHeight, OF_WINDOW);
    ofRunApp(new DialogHostApp);
    return 0;
}
