// ofAppRunner: start-up of the window and the application, the exit path,
// and the dispatch of input events to the application.
// Layer: app.
#pragma once

#include <functional>
#include <memory>

#include "ofAppBaseWindow.h"
#include "ofBaseApp.h"

// Creates the window (see ofAppBaseWindow::setupOpenGL); the toolkit keeps the
// pointer and never deletes the window.
void ofSetupOpenGL(ofAppBaseWindow* window, int width, int height, int screenMode);

// Makes `app` the application that events are dispatched to (ofRunApp does
// this; tests use it to dispatch without running the loop).
void ofSetAppPtr(std::shared_ptr<ofBaseApp> app);

// Takes ownership of `app` and runs the window's loop until ofExit asks it to
// end; then ends the application (ofEndApp), deletes it and returns the
// status given to ofExit. Nothing of the application runs in the process's
// exit handlers: the caller returns the status from main.
int ofRunApp(ofBaseApp* app);

// The toolkit's shut-down, once: from here on no event reaches the
// application; then the application's exit and the exit listeners. ofRunApp
// calls it when the loop ends; the window layer calls it itself when it must
// end the process at once (the X server lost).
void ofEndApp();

// Asks the running application's loop to end with `status`, after the
// current event: the way the loop ends for Escape and the window's close
// button. No event reaches the application after it.
void ofExit(int status);

ofAppBaseWindow* ofGetWindowPtr();

// Runs a modal loop in the current window (see ofBaseModal); false when there
// is no window to run it in.
bool ofRunModal(ofBaseModal& modal);

// Whether the key is held down now, as recorded by the dispatch below.
bool ofGetKeyPressed(int key);

// Escape ends the program after the key reached the application and the key
// listeners; on by default.
void ofSetEscapeQuitsApp(bool quits);

// Toolkit key listeners, notified after the application's keyPressed.
void ofAddKeyPressedListener(std::function<void(int)> listener);
// Toolkit exit listeners, notified by ofEndApp after the application's exit.
void ofAddExitListener(std::function<void()> listener);

// Event dispatch, called by the window layer.
void ofNotifySetup();
void ofNotifyUpdate();
void ofNotifyDraw();
void ofNotifyKeyPressed(int key);
void ofNotifyKeyReleased(int key);
void ofNotifyMousePressed(int x, int y, int button);
void ofNotifyMouseReleased(int x, int y, int button);
void ofNotifyMouseDragged(int x, int y, int button);
void ofNotifyMouseMoved(int x, int y);
void ofNotifyWindowResized(int width, int height);
