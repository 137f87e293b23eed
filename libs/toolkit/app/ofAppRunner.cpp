// ofAppRunner: the current window and application, the exit path and the
// dispatch of events to the application (see ofAppRunner.h).
// Layer: app.
//
// The application is held through a shared_ptr in a function-local static.
// ofRunApp constructs that static before it registers ofExitCallback with
// atexit, so at exit ofExitCallback runs first and the static's destructor
// (which deletes the application) after it.
#include "ofAppRunner.h"

#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "ofFixedTexts.h"
#include "ofKeys.h"
#include "ofLog.h"

namespace {

ofAppBaseWindow* currentWindow = nullptr;
bool escapeQuits = true;
bool exitCallbackRan = false;
std::set<int> pressedKeys;

std::shared_ptr<ofBaseApp>& currentApp() {
    static std::shared_ptr<ofBaseApp> app;
    return app;
}

std::vector<std::function<void(int)>>& keyPressedListeners() {
    static std::vector<std::function<void(int)>> listeners;
    return listeners;
}

std::vector<std::function<void()>>& exitListeners() {
    static std::vector<std::function<void()>> listeners;
    return listeners;
}

} // namespace

void ofSetupOpenGL(ofAppBaseWindow* window, int width, int height, int screenMode) {
    currentWindow = window;
    window->setupOpenGL(width, height, screenMode);
}

void ofSetAppPtr(std::shared_ptr<ofBaseApp> app) {
    currentApp() = std::move(app);
    pressedKeys.clear();
}

void ofRunApp(ofBaseApp* app) {
    ofSetAppPtr(std::shared_ptr<ofBaseApp>(app));
    app->mouseX = 0;
    app->mouseY = 0;
    // The listener vectors are constructed here too, before the registration,
    // so that they outlive ofExitCallback.
    keyPressedListeners();
    exitListeners();
    std::atexit(ofExitCallback);
    if (currentWindow == nullptr) {
        ofLog(OF_LOG_FATAL_ERROR, "ofRunApp: no window, call ofSetupOpenGL first");
        std::exit(1);
    }
    currentWindow->runAppViaInfiniteLoop(app);
}

void ofExitCallback() {
    if (exitCallbackRan) return;
    exitCallbackRan = true;
    // The toolkit's own shut-down: from here on no event reaches the application.
    if (ofBaseApp* app = currentApp().get()) app->exit();
    for (auto& listener : exitListeners()) listener();
}

ofAppBaseWindow* ofGetWindowPtr() { return currentWindow; }

bool ofRunModal(ofBaseModal& modal) { return currentWindow != nullptr && currentWindow->runModal(modal); }

bool ofGetKeyPressed(int key) { return pressedKeys.count(key) != 0; }

void ofSetEscapeQuitsApp(bool quits) { escapeQuits = quits; }

void ofAddKeyPressedListener(std::function<void(int)> listener) {
    keyPressedListeners().push_back(std::move(listener));
}

void ofAddExitListener(std::function<void()> listener) { exitListeners().push_back(std::move(listener)); }

namespace {
// The application to dispatch to, or none once the exit path has begun.
ofBaseApp* dispatchTarget() { return exitCallbackRan ? nullptr : currentApp().get(); }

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
    pressedKeys.insert(key);
    app->keyPressed(key);
    for (auto& listener : keyPressedListeners()) listener(key);
    if (key == OF_KEY_ESC && escapeQuits) {
        ofLog(OF_LOG_VERBOSE, ofFixedText::appTerminated);
        std::exit(0);
    }
}

void ofNotifyKeyReleased(int key) {
    ofBaseApp* app = dispatchTarget();
    if (app == nullptr) return;
    pressedKeys.erase(key);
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
