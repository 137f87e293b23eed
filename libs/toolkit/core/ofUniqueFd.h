// ofUniqueFd: the one owner of a file descriptor, closed when the owner goes
// (as std::unique_ptr owns memory). Move-only; a moved-from owner holds
// nothing. Everything that opens a descriptor and keeps it holds it in one of
// these, so no path can leak it or close it twice.
// Layer: core. Needs only POSIX close().
//
// A descriptor that must be closed some other way (through a device-I/O seam
// a test replaces) is given its closer with it, as a unique_ptr its deleter:
// the owner then closes it through that, and moves it with the descriptor.
#pragma once

#include <unistd.h>

#include <functional>
#include <utility>

class ofUniqueFd {
public:
    // How a held descriptor is closed; empty: ::close.
    using Closer = std::function<void(int)>;

    ofUniqueFd() = default;
    // Takes `fd` (-1, or any negative value, holds nothing).
    explicit ofUniqueFd(int fd, Closer closer = {}) : fd_(fd < 0 ? -1 : fd), closer_(std::move(closer)) {}
    ~ofUniqueFd() { reset(); }

    ofUniqueFd(ofUniqueFd&& other) noexcept : fd_(other.release()), closer_(std::move(other.closer_)) {}
    ofUniqueFd& operator=(ofUniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
            closer_ = std::move(other.closer_);
        }
        return *this;
    }
    ofUniqueFd(const ofUniqueFd&) = delete;
    ofUniqueFd& operator=(const ofUniqueFd&) = delete;

    int get() const { return fd_; }
    bool isValid() const { return fd_ >= 0; }

    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }
    // Closes what is held and takes `fd` instead, to be closed the same way.
    void reset(int fd = -1) {
        const int old = std::exchange(fd_, fd < 0 ? -1 : fd);
        if (old < 0) return;
        if (closer_)
            closer_(old);
        else
            ::close(old);
    }

private:
    int fd_ = -1;
    Closer closer_;
};
