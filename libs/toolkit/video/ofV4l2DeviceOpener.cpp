// ofV4l2DeviceOpener: the open on a helper thread and its hand-over (see
// ofV4l2DeviceOpener.h). Layer: video.
#include "ofV4l2DeviceOpener.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

// What the thread and the opener share; the last of them to let go closes
// the descriptor (through the device I/O it holds) and the eventfd.
struct ofV4l2DeviceOpener::Pending {
    std::mutex mutex;
    bool done = false;
    Opened opened;   // once done
    ofUniqueFd wake; // readable once done; invalid for an open made in place
};

ofV4l2DeviceOpener::ofV4l2DeviceOpener(std::shared_ptr<ofV4l2DeviceIo> io) : io_(std::move(io)) {}

ofV4l2DeviceOpener::~ofV4l2DeviceOpener() { abandon(); }

void ofV4l2DeviceOpener::begin(const std::string& path, int flags) {
    pending_ = std::make_shared<Pending>();
    if (!io_->opensMayWait()) {
        pending_->opened.fd = ofV4l2OpenOwned(io_, path, flags, pending_->opened.error);
        pending_->done = true;
        return;
    }
    pending_->wake = ofUniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!pending_->wake.isValid()) {
        // No descriptor to wake the loop: the open fails with why.
        pending_->opened.error = -errno;
        pending_->done = true;
        return;
    }
    // The thread takes no signal: a stop signal is the main thread's to
    // read (from its signalfd), and would end the program at once if it
    // were delivered to a thread that does not block it.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread([pending = pending_, io = io_, path, flags] {
            int error = 0;
            ofUniqueFd fd = ofV4l2OpenOwned(io, path, flags, error);
            const std::lock_guard<std::mutex> lock(pending->mutex);
            pending->opened = Opened{std::move(fd), error};
            pending->done = true;
            // Cannot fail: the counter is far from its limit.
            ::eventfd_write(pending->wake.get(), 1);
        }).detach();
    } catch (const std::system_error& failure) {
        // No thread to be had: the open fails with why.
        pending_->opened.error = -failure.code().value();
        pending_->done = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::optional<ofV4l2DeviceOpener::Opened> ofV4l2DeviceOpener::take() {
    if (!pending_) return std::nullopt;
    std::unique_lock<std::mutex> lock(pending_->mutex);
    if (!pending_->done) return std::nullopt;
    Opened opened = std::move(pending_->opened);
    lock.unlock();
    pending_.reset();
    return opened;
}

int ofV4l2DeviceOpener::wakeDescriptor() const { return pending_ ? pending_->wake.get() : -1; }
