// ofAppGlutWindow: the native window over freeglut, the one place in the
// toolkit that talks to GLUT. It creates the window and its OpenGL context,
// runs GLUT's event loop and turns GLUT's callbacks into the toolkit's event
// dispatch (ofNotify*). GLUT keeps one current window per process, so the
// callbacks work on the single window that setupOpenGL created; glutInit runs
// once per process.
// Layer: app.
#pragma once

#include <string>

#include "ofAppBaseWindow.h"

class ofAppGlutWindow : public ofAppBaseWindow {
public:
    // `programName` is the whole argument list GLUT is started with, so no
    // windowing option can come from the real command line. `noDisplayWayOut`
    // ends the line said when there is no display, after the advice to set
    // DISPLAY: the program's own way to run without one.
    explicit ofAppGlutWindow(std::string programName, std::string noDisplayWayOut = "");

    // A resizable window of width x height (OF_WINDOW, the one mode) at the
    // default position with an empty title. Exits with status 1 when
    // there is no X display to open, and with one line when the connection
    // to it is lost later, also while the window opens; the running modals
    // undo their changes (ofBaseModal::windowLost), then the application's
    // exit runs (ofEndApp), nothing else of the exit path.
    void setupOpenGL(int width, int height, int screenMode) override;
    void runAppViaInfiniteLoop(ofBaseApp* app) override;
    void exitLoop() override;
    // A stop request (ofStopRequested) ends the loop with the modal
    // unfinished, as a cancel, and is taken up (ofStopTakenUp) so that the
    // cancel's device calls go through; the application's own check of its
    // stop ends it then.
    bool runModal(ofBaseModal& modal) override;
    int getWidth() const override;
    int getHeight() const override;

    // Clears to the background colour, sets up pixel coordinates, draws the
    // application (or the running modal) and swaps buffers.
    static void display_cb();
    static void idle_cb();
    // Character keys arrive as their code 0..255, keys without a character as
    // 256 + GLUT's code.
    static void keyboard_cb(unsigned char key, int x, int y);
    static void keyboard_up_cb(unsigned char key, int x, int y);
    static void special_key_cb(int key, int x, int y);
    static void special_key_up_cb(int key, int x, int y);
    // Mouse events before the first completed redraw, and while a modal runs,
    // are dropped.
    static void mouse_cb(int button, int state, int x, int y);
    static void motion_cb(int x, int y);
    static void passive_motion_cb(int x, int y);
    static void resize_cb(int width, int height);
    // The window manager closed the window: end the program as Escape does
    // (GLUT's loop returns by itself then).
    static void close_cb();

private:
    // The window itself, once GLUT is set up.
    void openWindow(int width, int height);

    std::string programName_;
    std::string noDisplayWayOut_;
};
