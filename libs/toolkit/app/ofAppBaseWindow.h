// ofAppBaseWindow: what the run loop needs of a native window.
// Layer: app.
#pragma once

class ofBaseApp;
class ofBaseModal;

enum ofWindowMode { OF_WINDOW = 0, OF_FULLSCREEN = 1, OF_GAME_MODE = 2 };

class ofAppBaseWindow {
public:
    virtual ~ofAppBaseWindow() = default;
    // Creates the native window with a current OpenGL context.
    virtual void setupOpenGL(int width, int height, int screenMode) = 0;
    // Installs the event callbacks, runs setup and one update, then the event
    // loop; never returns.
    virtual void runAppViaInfiniteLoop(ofBaseApp* app) = 0;
    // Runs `modal` in this window until it is finished; returns false when
    // no modal loop can run (no window yet).
    virtual bool runModal(ofBaseModal& modal) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
};
