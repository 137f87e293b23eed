// ofV4l2DeviceIo: everything the V4L2 camera layer asks of the system, behind
// one interface, so that tests can put a scripted camera in its place.
// Layer: video.
//
// The calls mirror the POSIX ones (same results, errno set on failure). The
// node list holds the videoN paths of the device folder (/dev/videoN) in
// numeric order (video2 before video10); the clock is monotonic and is used
// only for pacing re-scans.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ofUniqueFd.h"

class ofV4l2DeviceIo {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ofV4l2DeviceIo() = default;

    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    // Maps `length` bytes of the device at `offset`, shared and read-write;
    // MAP_FAILED on failure.
    virtual void* mmap(int fd, std::size_t length, off_t offset) = 0;
    virtual int munmap(void* address, std::size_t length) = 0;
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
    virtual std::vector<std::string> listNodes() = 0;
    virtual Clock::time_point now() = 0;
    // Whether open() may take long (a camera powering up): such opens are
    // made on a helper thread (ofV4l2DeviceOpener), so open and close must
    // then be safe to call from it. False for a seam whose opens answer at
    // once, which are made in place.
    virtual bool opensMayWait() const { return true; }

    // A time of the clock in seconds, as the loop's due times and the
    // buffers' timestamps count them.
    static double seconds(Clock::time_point time) {
        return std::chrono::duration<double>(time.time_since_epoch()).count();
    }
};

// Opens `path` through `io` into an owner that closes it through `io` too.
// `error`: 0, or the open's error code (negative errno) with an empty owner.
inline ofUniqueFd ofV4l2OpenOwned(const std::shared_ptr<ofV4l2DeviceIo>& io, const std::string& path, int flags,
                                  int& error) {
    const int fd = io->open(path, flags);
    error = fd < 0 ? -errno : 0;
    return ofUniqueFd(fd, [io](int owned) { io->close(owned); });
}
