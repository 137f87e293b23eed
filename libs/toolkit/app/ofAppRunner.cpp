// ofAppRunner: the current window and application, the exit path and the
// dispatch of events to the application (see ofAppRunner.h).
// Layer: app.
//
// The runner's state (the window, the application, the listeners) is one
// object. ofRunApp ends and deletes the application itself when the window's
// loop returns, before main returns: nothing runs in exit handlers, where
// the application's parts would meet statics already destroyed.
#include "ofAppRunner.h"

#include <memory>
#include <set>
#include <vector>

#include "ofFixedTexts.h"
#include "ofKeys.h"
#include "ofLog.h"

namespace {

// Everything the runner keeps, in one object.
struct RunnerState {
    ofAppBaseWindow* window = nullptr;
    std::shared_ptr<ofBaseApp> app;
    bool escapeQuits = true;
    bool ended = false;
    bool exitAsked = false;
    int exitStatus = 0;
    std::set<int> pressedKeys;
    std::vector<std::function<void(int)>> keyPressedListeners;
    std::vector<std::function<void()>> exitListeners;
};

RunnerState& runner() {
    static RunnerState state;
    return state;
}

} // namespace

void ofSetupOpenGL(ofAppBaseWindow* window, int width, int height, int screenMode) {
    runner().window = window;
    window->setupOpenGL(width, height, screenMode);
}

void ofSetAppPtr(std::shared_ptr<ofBaseApp> app) {
    runner().app = std::move(app);
    runner().pressedKeys.clear();
    runner().ended = false;
    runner().exitAsked = false;
    runner().exitStatus = 0;
}

int ofRunApp(ofBaseApp* app) {
    ofSetAppPtr(std::shared_ptr<ofBaseApp>(app));
    app->mouseX = 0;
    app->mouseY = 0;
    if (runner().window == nullptr) {
        ofLog(OF_LOG_FATAL_ERROR, "ofRunApp: no window, call ofSetupOpenGL first");
        ofExit(1);
    } else {
        runner().window->runAppViaInfiniteLoop(app);
    }
    ofEndApp();
    runner().app.reset();
    return runner().exitStatus;
}

void ofEndApp() {
    if (runner().ended) return;
    runner().ended = true;
    // The toolkit's own shut-down: from here on no event reaches the application.
    if (ofBaseApp* app = runner().app.get()) app->exit();
    for (auto& listener : runner().exitListeners) listener();
}

void ofExit(int status) {
    if (runner().exitAsked) return;
    runner().exitAsked = true;
    runner().exitStatus = status;
    if (runner().window != nullptr) runner().window->exitLoop();
}

ofAppBaseWindow* ofGetWindowPtr() { return runner().window; }

bool ofRunModal(ofBaseModal& modal) { return runner().window != nullptr && runner().window->runModal(modal); }

bool ofGetKeyPressed(int key) { return runner().pressedKeys.count(key) != 0; }

void ofSetEscapeQuitsApp(bool quits) { runner().escapeQuits = quits; }

void ofAddKeyPressedListener(std::function<void(int)> listener) {
    runner().keyPressedListeners.push_back(std::move(listener));
}

void ofAddExitListener(std::function<void()> listener) { runner().exitListeners.push_back(std::move(listener)); }

namespace {
// The application to dispatch to, or none once its end was asked for.
ofBaseApp* dispatchTarget() { return runner().exitAsked || runner().ended ? nullptr : runner().app.get(); }

// Runs the mouse handler, then records (x, y) as the last mouse position.
template <typename Handler> void dispatchMouse(int x, int y, Handler handler) {
    ofBaseApp* app = dispatchTarget();
    if (app == nullptr) return;
    handler(*app);
    app->mouseX = x;
    app->mouseY = y;
}
} // namespace

void ofNotifySetup() {
    if (ofBaseApp* app = dispatchTarget()) app->setup();
}

void ofNotifyUpdate() {
    if (ofBaseApp* app = dispatchTarget()) app->update();
}

void ofNotifyDraw() {
    if (ofBaseApp* app = dispatchTarget()) app->draw();
}

void ofNotifyKeyPressed(int key) {
    ofBaseApp* app = dispatchTarget();
    if (app == nullptr) return;
    runner().pressedKeys.insert(key);
    app->keyPressed(key);
    for (auto& listener : runner().keyPressedListeners) listener(key);
    if (key == OF_KEY_ESC && runner().escapeQuits) {
        ofLog(OF_LOG_VERBOSE, ofFixedText::appTerminated);
        ofExit(0);
    }
}

void ofNotifyKeyReleased(int key) {
    ofBaseApp* app = dispatchTarget();
    if (app == nullptr) return;
    runner().pressedKeys.erase(key);
    app->keyReleased(key);
}

void ofNotifyMousePressed(int x, int y, int button) {
    dispatchMouse(x, y, [&](ofBaseApp& app) { app.mousePressed(x, y, button); });
}

void ofNotifyMouseReleased(int x, int y, int button) {
    dispatchMouse(x, y, [&](ofBaseApp& app) {
        app.mouseReleased(x, y, button);
        app.mouseReleased();
    });
}

void ofNotifyMouseDragged(int x, int y, int button) {
    dispatchMouse(x, y, [&](ofBaseApp& app) { app.mouseDragged(x, y, button); });
}

void ofNotifyMouseMoved(int x, int y) {
    dispatchMouse(x, y, [&](ofBaseApp& app) { app.mouseMoved(x, y); });
}

void ofNotifyWindowResized(int width, int height) {
    if (ofBaseApp* app = dispatchTarget()) app->windowResized(width, height);
}
