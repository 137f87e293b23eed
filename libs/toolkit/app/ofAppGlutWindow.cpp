// ofAppGlutWindow: freeglut window, event loop and modal loop (see the header).
// Every redraw clears, sets up pixel coordinates and draws. The idle step runs
// update and asks for a redraw at once, with no frame cap, when a frame
// source brought a new frame or an event came since the last redraw;
// otherwise it sleeps on the X connection and the application's event loop
// (ofEventLoop) until something arrives, instead of drawing the same picture
// again. The loop returns when exitLoop() or the window's close button ends
// it, so the program ends by returning from main.
// Layer: app.
#include "ofAppGlutWindow.h"

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ofAppRunner.h"
#include "ofBaseApp.h"
#include "ofBaseModal.h"
#include "ofGraphics.h"
#include "ofKeys.h"
#include "ofLog.h"
#include "ofLoopWait.h"
#include "ofStopRequest.h"

namespace {

struct HeldKey {
    int key;
    bool pressed;
};

// Everything the GLUT window keeps, in one object (GLUT's callbacks take no
// pointer of ours).
struct GlutWindowState {
    int width = 0;
    int height = 0;
    bool windowCreated = false;
    bool firstRedrawDone = false;
    int lastButton = 0;
    // An input or window event came since the last redraw: the next idle pass redraws.
    bool eventSinceRedraw = true;
    // The modal loops under way, innermost last: that one receives the keys and the redraws.
    std::vector<ofBaseModal*> runningModals;
    // What the application is owed from the time a modal loop ran (see deliverKeyPress).
    std::vector<HeldKey> keysAfterModal;
    // The running application, whose event loop the idle step sleeps on.
    ofBaseApp* app = nullptr;
    // exitLoop() was called: GLUT's loop returns after the current event.
    bool leaving = false;
};
GlutWindowState glut;

ofBaseModal* activeModal() { return glut.runningModals.empty() ? nullptr : glut.runningModals.back(); }

// The one line told when the X server is lost, while the window opens or later.
std::string lostDisplayMessage(Display* display) {
    return "lost the connection to the X display " + std::string(DisplayString(display)) + ", ending";
}

// Xlib calls this when the connection to the X server breaks, and would call
// exit(1) after it: that runs the exit handlers, whose shut-down would draw
// and store through a window that is gone, and freeglut's would call exit()
// again. Instead one line is told, the running modals undo their changes
// (unsaved ones stay unsaved), the application's exit does its end work
// (ofEndApp: it draws nothing), and the program ends at once with
// status 1. Should that work touch the lost display again, Xlib calls this
// once more: then the program ends there.
int endOnLostDisplay(Display* display) {
    static bool ending = false;
    if (!ending) {
        ending = true;
        ofLog(OF_LOG_ERROR, lostDisplayMessage(display));
        for (auto modal = glut.runningModals.rbegin(); modal != glut.runningModals.rend(); ++modal)
            (*modal)->windowLost();
        ofEndApp();
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

// While the window is being opened, the loss of the X server may crash the
// GL library (Mesa's GLX reads replies that never came, through calls where
// Xlib's handler above is not asked), or make freeglut end with a line of
// its own. Either is told as the loss when the opening's own connection to
// the server (`probe`) has hung up too; any other fault takes its default
// action, any other freeglut error is logged as ours. The fault handler
// makes only calls a signal handler may make, on what was prepared before.
struct OpeningGuard {
    int probeFd = -1;
    std::string lostLine;
    struct sigaction previousFault {};
};
OpeningGuard opening;

bool openingServerGone() {
    char byte;
    const ssize_t peeked = ::recv(opening.probeFd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

[[noreturn]] void endOnLostDisplayWhileOpening() {
    const ssize_t written = ::write(STDERR_FILENO, opening.lostLine.data(), opening.lostLine.size());
    (void)written;
    ::_exit(1);
}

void onFaultWhileOpening(int signal) {
    if (openingServerGone()) endOnLostDisplayWhileOpening();
    ::signal(signal, SIG_DFL); // the fault comes again on return, with its default action
}

// freeglut's fatal errors, which must not return.
[[noreturn]] void onGlutErrorWhileOpening(const char* format, va_list args) {
    if (openingServerGone()) endOnLostDisplayWhileOpening();
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    ofLog(OF_LOG_ERROR, std::string("freeglut: ") + text);
    std::exit(1);
}

void guardOpening(Display* probe) {
    opening.probeFd = ConnectionNumber(probe);
    opening.lostLine = ofLogLine(OF_LOG_ERROR, lostDisplayMessage(probe));
    struct sigaction onFault {};
    onFault.sa_handler = onFaultWhileOpening;
    sigemptyset(&onFault.sa_mask);
    sigaction(SIGSEGV, &onFault, &opening.previousFault);
    glutInitErrorFunc(onGlutErrorWhileOpening);
}

void endOpeningGuard() {
    glutInitErrorFunc(nullptr);
    sigaction(SIGSEGV, &opening.previousFault, nullptr);
    opening.probeFd = -1;
}

void renderFrame() {
    glut.eventSinceRedraw = false;
    ofColor background = ofGetBackground();
    glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, background.a / 255.0f);
    ofSetupScreen(glut.width, glut.height);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (ofBaseModal* modal = activeModal())
        modal->draw();
    else
        ofNotifyDraw();
    glutSwapBuffers();
}

bool mouseEventsDelivered() { return glut.firstRedrawDone && activeModal() == nullptr; }

// A key press goes to the running modal, if any, else to the application;
// a release only ever to the application.
// What the application is owed from the time a modal loop ran is held and
// delivered at the next idle pass, in the order it came, outside the handler
// that opened the modal: key presses in the same batch of events as the one
// that finished the modal, and every key release (so that a key let go while
// the modal ran does not stay pressed for ofGetKeyPressed).

void deliverKeyPress(int key) {
    glut.eventSinceRedraw = true;
    ofBaseModal* modal = activeModal();
    if (modal == nullptr)
        ofNotifyKeyPressed(key);
    else if (!modal->isFinished())
        modal->keyPressed(key);
    else
        glut.keysAfterModal.push_back({key, true});
}

void deliverKeyRelease(int key) {
    glut.eventSinceRedraw = true;
    if (activeModal() == nullptr)
        ofNotifyKeyReleased(key);
    else
        glut.keysAfterModal.push_back({key, false});
}

void installCallbacks() {
    glutMouseFunc(ofAppGlutWindow::mouse_cb);
    glutMotionFunc(ofAppGlutWindow::motion_cb);
    glutPassiveMotionFunc(ofAppGlutWindow::passive_motion_cb);
    glutDisplayFunc(ofAppGlutWindow::display_cb);
    glutKeyboardFunc(ofAppGlutWindow::keyboard_cb);
    glutKeyboardUpFunc(ofAppGlutWindow::keyboard_up_cb);
    glutSpecialFunc(ofAppGlutWindow::special_key_cb);
    glutSpecialUpFunc(ofAppGlutWindow::special_key_up_cb);
    glutReshapeFunc(ofAppGlutWindow::resize_cb);
    glutCloseFunc(ofAppGlutWindow::close_cb);
    // Without a wheel callback freeglut reports wheel steps as presses of
    // buttons 3 and 4, which would pick a colour on every scroll.
    glutMouseWheelFunc([](int, int, int, int) {});
    // freeglut has no file-drop callback: dragEvent is never called.
}

// Names the window's class (WM_CLASS, both parts) after the program, so that
// task bars and the menu entry (StartupWMClass) can match it; GLUT sets no
// class, and creates and maps the window in one call: the class follows at
// once, before the first event is handled.
void setWindowClass(const std::string& programName) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable window = glXGetCurrentDrawable();
    if (display == nullptr || window == None) return;
    XClassHint hint;
    std::string name = programName;
    hint.res_name = name.data();
    hint.res_class = name.data();
    XSetClassHint(display, window, &hint);
}

// Without a display there is no window and nothing to do: one line with
// `problem` and the ways out, then the end.
[[noreturn]] void endWithoutDisplay(const std::string& problem, const std::string& otherWayOut) {
    const std::string line = problem + ": set DISPLAY to an X11 display (for example run under Xvfb)" +
                             (otherWayOut.empty() ? "" : ", " + otherWayOut);
    ofLog(OF_LOG_ERROR, line);
    std::exit(1);
}

} // namespace

ofAppGlutWindow::ofAppGlutWindow(std::string programName, std::string noDisplayWayOut)
    : programName_(std::move(programName)), noDisplayWayOut_(std::move(noDisplayWayOut)) {}

void ofAppGlutWindow::setupOpenGL(int width, int height, int) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') endWithoutDisplay("no display", noDisplayWayOut_);
    // freeglut's own line for a display it cannot open says nothing of what
    // to do, so the display is tried first; the connection stays open while
    // the window opens, to tell a crash of the GL library from a lost server.
    // The handler first: Xlib's opening makes requests after the handshake.
    XSetIOErrorHandler(endOnLostDisplay);
    Display* probe = XOpenDisplay(nullptr);
    if (probe == nullptr) endWithoutDisplay("cannot open the X display " + std::string(display), noDisplayWayOut_);
    guardOpening(probe);
    static bool glutInitialised = false;
    if (!glutInitialised) {
        // A fixed argument list: windowing options on the real command line
        // (-display, -geometry, ...) must change nothing. GLUT may keep the
        // pointers, so they live as long as the process.
        static std::string argument0;
        argument0 = programName_;
        static char* argv[] = {argument0.data(), nullptr};
        int argc = 1;
        glutInit(&argc, argv);
        // The close button ends the loop as Escape does (close_cb), instead
        // of GLUT ending the process.
        glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_CONTINUE_EXECUTION);
        glutInitialised = true;
    }
    openWindow(width, height);
    endOpeningGuard();
    XCloseDisplay(probe);
}

void ofAppGlutWindow::openWindow(int width, int height) {
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_ALPHA | GLUT_DEPTH | GLUT_RGBA);
    glut.width = width;
    glut.height = height;
    glutInitWindowSize(width, height);
    glutCreateWindow("");
    setWindowClass(programName_);
    glut.windowCreated = true;
}

void ofAppGlutWindow::runAppViaInfiniteLoop(ofBaseApp* app) {
    glut.app = app;
    installCallbacks();
    ofNotifySetup();
    if (!glut.leaving) ofNotifyUpdate();
    // The loop is ours, not glutMainLoop: that one tears GLUT down as it
    // returns (closes the display, unloads the GL driver) before the
    // application's end has run. One batch of events, then the idle step.
    while (!glut.leaving) {
        glutMainLoopEvent();
        if (!glut.leaving) idle_cb();
    }
    glut.app = nullptr;
}

void ofAppGlutWindow::exitLoop() { glut.leaving = true; }

bool ofAppGlutWindow::runModal(ofBaseModal& modal) {
    if (!glut.windowCreated) return false;
    // Pumping events needs the callbacks, also when a modal runs before the
    // main loop has installed them (from setup, say).
    installCallbacks();
    glut.runningModals.push_back(&modal);
    while (!modal.isFinished()) {
        if (ofStopRequested()) {
            ofStopTakenUp();
            break;
        }
        glutMainLoopEvent();
        // The window closed (its loop ends): the modal ends unfinished, as a cancel.
        if (modal.isFinished() || glut.leaving) break;
        modal.update();
        renderFrame();
    }
    glut.runningModals.pop_back();
    return true;
}

int ofAppGlutWindow::getWidth() const { return glut.width; }

int ofAppGlutWindow::getHeight() const { return glut.height; }

void ofAppGlutWindow::display_cb() {
    renderFrame();
    glut.firstRedrawDone = true;
}

void ofAppGlutWindow::idle_cb() {
    std::vector<HeldKey> heldKeys;
    heldKeys.swap(glut.keysAfterModal);
    for (const HeldKey& held : heldKeys) {
        if (held.pressed)
            ofNotifyKeyPressed(held.key);
        else
            ofNotifyKeyReleased(held.key);
    }
    if (!heldKeys.empty()) glut.eventSinceRedraw = true;
    ofNotifyUpdate();
    if (glut.leaving) return;
    ofEventLoop* loop = glut.app != nullptr ? glut.app->eventLoop() : nullptr;
    if (glut.eventSinceRedraw || loop == nullptr || loop->nextPassIsDue()) {
        glutPostRedisplay();
        return;
    }
    // Events Xlib has read already would not wake the poll: let GLUT take them first.
    Display* display = glXGetCurrentDisplay();
    if (display == nullptr || XPending(display) > 0) return;
    loop->sleep(ConnectionNumber(display));
}

void ofAppGlutWindow::keyboard_cb(unsigned char key, int, int) { deliverKeyPress(key); }

void ofAppGlutWindow::keyboard_up_cb(unsigned char key, int, int) { deliverKeyRelease(key); }

void ofAppGlutWindow::special_key_cb(int key, int, int) { deliverKeyPress(OF_KEY_SPECIAL + key); }

void ofAppGlutWindow::special_key_up_cb(int key, int, int) { deliverKeyRelease(OF_KEY_SPECIAL + key); }

void ofAppGlutWindow::mouse_cb(int button, int state, int x, int y) {
    glut.eventSinceRedraw = true;
    if (!mouseEventsDelivered()) return;
    if (state == GLUT_DOWN) {
        glut.lastButton = button;
        ofNotifyMousePressed(x, y, button);
    } else {
        ofNotifyMouseReleased(x, y, button);
    }
}

void ofAppGlutWindow::motion_cb(int x, int y) {
    glut.eventSinceRedraw = true;
    if (mouseEventsDelivered()) ofNotifyMouseDragged(x, y, glut.lastButton);
}

void ofAppGlutWindow::passive_motion_cb(int x, int y) {
    glut.eventSinceRedraw = true;
    if (mouseEventsDelivered()) ofNotifyMouseMoved(x, y);
}

void ofAppGlutWindow::resize_cb(int width, int height) {
    glut.eventSinceRedraw = true;
    if (width <= 0 || height <= 0)
        ofLogf(OF_LOG_WARNING, "window resized to %dx%d: nothing is visible until it grows", width, height);
    glut.width = width;
    glut.height = height;
    ofNotifyWindowResized(width, height);
}

void ofAppGlutWindow::close_cb() { ofExit(0); }
