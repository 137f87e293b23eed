// testApp: the tracker's window. It draws the tracker's pictures, the blob
// and the settings, and maps the keys and clicks to the tracker's controls;
// the state and the per-frame work are the Tracker's.
// Layer: the tracker's front ends (src/app/).
#pragma once

#include "ofBaseApp.h"
#include "tracker.h"
#include "trackerOptions.h"
#include "trackerRun.h"

class testApp : public ofBaseApp {
public:
    // The window: the picture and the mask side by side, the settings below.
    static constexpr int windowWidth = 720;
    static constexpr int windowHeight = 380;

    explicit testApp(TrackerOptions options = {});

    void setup() override;
    void update() override;
    void draw() override;
    void exit() override;

    void keyPressed(int key) override;
    void keyReleased(int key) override;
    void mouseMoved(int x, int y) override;
    void mouseDragged(int x, int y, int button) override;
    void mousePressed(int x, int y, int button) override;
    using ofBaseApp::mouseReleased;
    void mouseReleased(int x, int y, int button) override;
    void windowResized(int w, int h) override;
    void dragEvent(ofDragInfo dragInfo) override;
    void gotMessage(ofMessage msg) override;
    ofEventLoop* eventLoop() override { return &run_.loop(); }

    Tracker tracker;
    // The web page (--http), over the same tracker.
    TrackerPage& page() { return run_.page(); }

private:
    // Key p: the frame source's settings dialog.
    void openVideoSettings();

    TrackerOptions options_;
    // Sets the tracker up and ends it (see trackerRun.h).
    TrackerRun run_;
};
