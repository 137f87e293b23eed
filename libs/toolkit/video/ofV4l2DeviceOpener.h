// ofV4l2DeviceOpener: opens a camera node without holding up the run loop.
// Layer: video. Needs an ofV4l2DeviceIo, std::thread and Linux's eventfd.
//
// A camera's open() can take seconds (a UVC camera powering up at a replug,
// a slow hub), and nothing can cut it short. When the device I/O says its
// opens may wait, each runs on a helper thread of its own: the program's one
// exception to its single thread. That thread makes the open() alone and
// hands the descriptor back: it stores it and makes an eventfd readable,
// which the loop waits on (wakeDescriptor); the main thread takes it
// (take) and makes every other call on it. Opens that answer at once (a
// test's scripted camera) are made in place, done when begin returns.
//
// An open is let go (abandon, or the opener's end) without waiting for it:
// the thread is detached, and what it shares with the opener (the result,
// the eventfd, the device I/O) is held by both; whichever lets go last
// closes the descriptor that came. The thread touches nothing else, so it
// may outlive the opener and its owner.
// Cost: one thread and one eventfd per open that may wait.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ofUniqueFd.h"
#include "ofV4l2DeviceIo.h"

class ofV4l2DeviceOpener {
public:
    // What an open brought: the descriptor (closed through the device I/O),
    // or none and the open's error code (negative errno).
    struct Opened {
        ofUniqueFd fd;
        int error = 0;
    };

    explicit ofV4l2DeviceOpener(std::shared_ptr<ofV4l2DeviceIo> io);
    // Lets an open under way go (see abandon).
    ~ofV4l2DeviceOpener();
    ofV4l2DeviceOpener(const ofV4l2DeviceOpener&) = delete;
    ofV4l2DeviceOpener& operator=(const ofV4l2DeviceOpener&) = delete;

    // Begins opening `path` with `flags`; one open at a time (an open under
    // way is let go first).
    void begin(const std::string& path, int flags);
    // An open has begun and its result has not been taken.
    bool isOpening() const { return static_cast<bool>(pending_); }
    // The result once the open is done; nothing while it is under way.
    std::optional<Opened> take();
    // Readable once the open under way is done; -1 when none waits.
    int wakeDescriptor() const;
    // Lets the open under way go: its descriptor is closed when it comes.
    void abandon() { pending_.reset(); }

private:
    struct Pending;

    std::shared_ptr<ofV4l2DeviceIo> io_;
    std::shared_ptr<Pending> pending_;
};
