// ofV4l2SystemIo: thin wrappers over open, ioctl, mmap, poll and the device folder.
// Layer: video.
#include "ofV4l2SystemIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {
// The character-device major number of Video4Linux.
const unsigned videoMajor = 81;
} // namespace

int ofV4l2SystemIo::open(const std::string& path, int flags) {
    // Opening a device can act on it (a watchdog arms itself): only
    // Video4Linux nodes are opened at all.
    struct stat info;
    // A failed stat falls through to ::open, which then reports the reason itself, such as ENOENT
    // for a missing node. A refusal sets errno by hand because stat succeeded and callers look
    // there for the cause.
    if (::stat(path.c_str(), &info) == 0 && !(S_ISCHR(info.st_mode) && major(info.st_rdev) == videoMajor)) {
        errno = ENOTTY;
        return -1;
    }
    return ::open(path.c_str(), flags);
}

int ofV4l2SystemIo::close(int fd) { return ::close(fd); }

// The same argument is passed again on each retry, so callers never see EINTR from here.
int ofV4l2SystemIo::ioctl(int fd, unsigned long request, void* argument) {
    int result;
    do {
        result = ::ioctl(fd, request, argument);
    } while (result == -1 && errno == EINTR);
    return result;
}

// Failure comes back as MAP_FAILED, not as null. The mapping is shared because the driver writes
// the frames into these same pages.
void* ofV4l2SystemIo::mmap(int fd, std::size_t length, off_t offset) {
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
}

int ofV4l2SystemIo::munmap(void* address, std::size_t length) { return ::munmap(address, length); }

// Unlike ioctl, an interrupted wait is not repeated: it returns -1 with EINTR.
int ofV4l2SystemIo::poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

std::vector<std::string> ofV4l2SystemIo::listNodes() {
    // The number leads each pair so that video2 sorts before video10, which plain text order would
    // reverse.
    std::vector<std::pair<long, std::string>> numbered;
    if (DIR* dev = ::opendir(deviceDirectory_.c_str())) {
        while (dirent* entry = ::readdir(dev)) {
            std::string name = entry->d_name;
            // A bare "video" must go here, since all_of below accepts an empty range.
            if (name.size() <= 5 || name.compare(0, 5, "video") != 0) continue;
            if (!std::all_of(name.begin() + 5, name.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
            numbered.emplace_back(std::strtol(name.c_str() + 5, nullptr, 10), deviceDirectory_ + "/" + name);
        }
        ::closedir(dev);
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> nodes;
    for (auto& node : numbered) nodes.push_back(std::move(node.second));
    return nodes;
}

ofV4l2DeviceIo::Clock::time_point ofV4l2SystemIo::now() { return Clock::now(); }
