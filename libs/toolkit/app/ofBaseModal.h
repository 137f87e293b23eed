// ofBaseModal: a modal loop run inside the application's window (a dialog).
// Layer: app.
// While it runs, the window sends it key presses and redraws and the
// application's own update, draw and input handlers are not called; the key
// releases of that time reach the application's keyReleased once the loop
// has ended, so no key stays pressed for ofGetKeyPressed.
#pragma once

#include <functional>

class ofBaseModal {
public:
    virtual ~ofBaseModal() = default;
    // Once per pass of the modal loop, before the redraw.
    virtual void update() = 0;
    // Draws into the window, in the same pixel coordinates as the application.
    virtual void draw() = 0;
    // A key code as the application receives it (0-255, or 256 + special key code).
    virtual void keyPressed(int key) = 0;
    // The loop ends once this turns true.
    virtual bool isFinished() const = 0;
    // The window is gone for good (its X server went away) and the program
    // ends as soon as this returns: undo what the modal changed outside the
    // window, as cancelling it would, and draw nothing.
    virtual void windowLost() {}
};

// Runs a modal loop until the modal is finished (ofRunModal in a window);
// false when none can run.
using ofModalRunner = std::function<bool(ofBaseModal&)>;
