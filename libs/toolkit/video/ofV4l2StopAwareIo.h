// ofV4l2StopAwareIo: a device-I/O seam in front of another that makes no
// device call while the program is asked to stop (ofStopRequested): ioctl
// fails at once with ECANCELED, so a stop that comes during a run of calls
// (a camera's start) waits on the one under way alone. open goes through:
// it may run on the opener's thread (ofV4l2DeviceOpener), which never waits
// for the loop, and the start asks for a stop before each. What only gives
// back (close, munmap) and what never waits (poll with no timeout, the node
// list, the clock) goes through too.
// Layer: video.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ofV4l2DeviceIo.h"

class ofV4l2StopAwareIo : public ofV4l2DeviceIo {
public:
    explicit ofV4l2StopAwareIo(std::shared_ptr<ofV4l2DeviceIo> inner) : inner_(std::move(inner)) {}

    int open(const std::string& path, int flags) override { return inner_->open(path, flags); }
    int close(int fd) override { return inner_->close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(int fd, std::size_t length, off_t offset) override { return inner_->mmap(fd, length, offset); }
    int munmap(void* address, std::size_t length) override { return inner_->munmap(address, length); }
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override { return inner_->poll(fds, count, timeoutMs); }
    std::vector<std::string> listNodes() override { return inner_->listNodes(); }
    Clock::time_point now() override { return inner_->now(); }
    bool opensMayWait() const override { return inner_->opensMayWait(); }

private:
    std::shared_ptr<ofV4l2DeviceIo> inner_;
};
