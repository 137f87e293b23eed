// ofV4l2SystemIo: ofV4l2DeviceIo on the real system calls and a device
// folder, /dev unless another is given.
// Layer: video.
#pragma once

#include <string>
#include <utility>

#include "ofV4l2DeviceIo.h"

class ofV4l2SystemIo : public ofV4l2DeviceIo {
public:
    // `deviceDirectory`: where listNodes looks for videoN nodes. Reads nothing yet.
    explicit ofV4l2SystemIo(std::string deviceDirectory = "/dev") : deviceDirectory_(std::move(deviceDirectory)) {}

    // Anything but a Video4Linux character device is refused unopened (ENOTTY).
    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    // Retries when a signal interrupts the call.
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(int fd, std::size_t length, off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    // The videoN nodes of the device folder, sorted by N; none when the
    // folder cannot be read.
    std::vector<std::string> listNodes() override;
    Clock::time_point now() override;

private:
    std::string deviceDirectory_;
};
