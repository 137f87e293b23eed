// ofAppBaseWindow: what the run loop needs of a native window.
// Layer: app.
#pragma once

class ofBaseApp;
class ofBaseModal;

// A resizable window is the one mode the toolkit opens.
enum ofWindowMode { OF_WINDOW = 0 };

class ofAppBaseWindow {
public:
    virtual ~ofAppBaseWindow() = default;
    // Creates the native window with a current OpenGL context.
    virtual void setupOpenGL(int width, int height, int screenMode) = 0;
    // Installs the event callbacks, runs setup and one update, then the event
    // loop; returns when exitLoop() was called.
    virtual void runAppViaInfiniteLoop(ofBaseApp* app) = 0;
    // Ends the event loop after the current event.
    virtual void exitLoop() = 0;
    // Runs `modal` in this window until it is finished; returns false when
    // no modal loop can run (no window yet).
    virtual bool runModal(ofBaseModal& modal) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
};
