// ofBaseApp: the application interface that the run loop calls. Every handler
// does nothing unless the application overrides it.
// Layer: app.
#pragma once

#include "ofBaseSoundInput.h"
#include "ofBaseSoundOutput.h"
#include "ofDragInfo.h"
#include "ofMessage.h"

class ofEventLoop;

class ofBaseApp : public ofBaseSoundInput, public ofBaseSoundOutput {
public:
    ofBaseApp() = default;
    virtual ~ofBaseApp() = default;

    virtual void setup() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void exit() {}

    virtual void windowResized(int, int) {}

    virtual void keyPressed(int) {}
    virtual void keyReleased(int) {}

    virtual void mouseMoved(int, int) {}
    virtual void mouseDragged(int, int, int) {}
    virtual void mousePressed(int, int, int) {}
    virtual void mouseReleased() {}
    virtual void mouseReleased(int, int, int) {}

    virtual void dragEvent(ofDragInfo) {}
    virtual void gotMessage(ofMessage) {}

    // What the window's loop sleeps on between passes; none: the window
    // redraws at every pass.
    virtual ofEventLoop* eventLoop() { return nullptr; }

    // Position of the last mouse event, stored by the toolkit after the handler ran.
    int mouseX = 0;
    int mouseY = 0;
};
