// ofV4l2Types: what the parts of the V4L2 camera hand each other (an input)
// and the limits they share.
// Layer: video.
//
// Error codes follow the kernel's convention: 0 for success, a negative
// errno for a failure. They are returned, never left in errno for a later
// call to find. -ECANCELED: no call was made, the program is stopping
// (ofV4l2StopAwareIo).
#pragma once

#include <fcntl.h>
#include <linux/videodev2.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace ofV4l2 {
// Every node is opened this way: a dequeue must never wait.
constexpr int openFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
// Drivers end their input, format and menu lists with EINVAL; one that never
// does is read this far.
constexpr std::uint32_t listLimit = 256;

// Drivers fill their fixed text arrays, not always with a terminating NUL.
template <std::size_t N> std::string fieldText(const __u8 (&field)[N]) {
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, N));
}

// The error code of a system call that just failed.
inline int lastError() { return -errno; }
} // namespace ofV4l2

// One capture input of one node, as found when listing.
struct ofV4l2Input {
    std::string path;
    std::string card;
    std::string bus;
    std::uint32_t index = 0;
    std::string name;
};
