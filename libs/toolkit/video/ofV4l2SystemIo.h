// ofV4l2SystemIo: ofV4l2DeviceIo on the real system calls and /dev.
// Layer: video.
#pragma once

#include "ofV4l2DeviceIo.h"

class ofV4l2SystemIo : public ofV4l2DeviceIo {
public:
    // Anything but a Video4Linux character device is refused unopened (ENOTTY).
    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    // Retries when a signal interrupts the call.
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(int fd, std::size_t length, off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    // The /dev/videoN character devices, sorted by N.
    std::vector<std::string> listNodes() override;
    Clock::time_point now() override;
};
