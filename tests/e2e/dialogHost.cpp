// dialogHost: a small program for the end-to-end check of the camera settings
// dialog, since the real program cannot reach a scripted camera. It opens
// the tracker's window with an application whose key p calls
// videoSettings() on a V4L2 grabber over FakeV4l2Device (webcam controls,
// a grey picture each pass). Escape ends it, as in every toolkit program.
// At start it prints "preferences: <path>", where confirmed settings go.
#include <cstdio>
#include <memory>
#include <vector>

#include "FakeV4l2Device.h"
#include "Tracker.h"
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

class DialogHostApp : public ofBaseApp {
public:
    void setup() override {
        camera->addNode(cameraPath).controls = FakeV4l2Device::webcamControls();
        grabber.setGrabber(std::make_unique<ofV4l2Grabber>("", preferences, camera));
        grabber.initGrabber(frameWidth, frameHeight, true);
        std::printf("preferences: %s\n", preferences.getFilePath().c_str());
        std::fflush(stdout);
    }
    void update() override {
        camera->completeFrame(cameraPath, greyFrame);
        grabber.update();
    }
    void draw() override {
        // The grey of the tracker's own labels, where the test harness looks
        // for a first drawn frame.
        ofSetHexColor(0x777777);
        ofDrawBitmapString("p: camera settings   Esc: quit", 10, 260);
    }
    void keyPressed(int key) override {
        if (key == 'p') grabber.videoSettings();
    }

private:
    ofPreferences preferences{"colortracker"};
    std::shared_ptr<FakeV4l2Device> camera = std::make_shared<FakeV4l2Device>();
    ofVideoGrabber grabber;
    // YUYV: luma 128 and neutral chroma for every pixel.
    std::vector<unsigned char> greyFrame = std::vector<unsigned char>(frameWidth * frameHeight * 2, 128);
};
} // namespace

int main() {
    ofAppGlutWindow window("colortracker");
    ofSetupOpenGL(&window, testApp::windowWidth, testApp::windowHeight, OF_WINDOW);
    ofRunApp(new DialogHostApp);
    return 0;
}
