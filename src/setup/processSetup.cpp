// processSetup: descriptors, the stop signals, SIGPIPE and the decoders'
// ceiling (see processSetup.h). Layer: setting up the process (src/setup/).
#include "processSetup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "ofFileGrabber.h"
#include "ofStopRequest.h"

namespace {
// Runs from the executable's pre-initialisation array: before the
// constructors of every shared library, which may open files of their own
// or start threads (which inherit the signal mask). Only system calls
// here: the C library is not set up yet. Each open takes the lowest free
// number, which is `fd`: the lower ones are open by then.
void settleProcessEarly(int, char**, char**) {
    const sigset_t stopping = ofStopSignals();
    ::sigprocmask(SIG_BLOCK, &stopping, nullptr);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}
__attribute__((section(".preinit_array"), used)) void (*const settleProcessEarlyHook)(int, char**,
                                                                                      char**) = settleProcessEarly;

// OpenCV's image reader limits, at the file source's ceiling.
static_assert(ofFileGrabber::maxPictureSide == 8192, "the limits below say 8192 on a side");
constexpr std::pair<const char*, const char*> decoderLimits[] = {{"OPENCV_IO_MAX_IMAGE_WIDTH", "8192"},
                                                                 {"OPENCV_IO_MAX_IMAGE_HEIGHT", "8192"},
                                                                 {"OPENCV_IO_MAX_IMAGE_PIXELS", "67108864"}};

// `entry` ("NAME=value") is the variable `name`: its value, else nothing.
char* valueIfNamed(char* entry, const char* name) {
    for (; *name != '\0'; ++entry, ++name)
        if (*entry != *name) return nullptr;
    return *entry == '=' ? entry + 1 : nullptr;
}
} // namespace

// The environment as the libraries read it: the process's own, and where it
// lacks one of OpenCV's image limits, the limit. OpenCV takes them when its
// library is loaded, before main, and the C library's start sets the
// environment back to what the process was given after anything the
// program could add to it earlier: this definition stands in for the C
// library's getenv (a program's own symbol comes first). Plain and
// reentrant as the C library's own, and as cheap: one pass over the
// environment.
extern "C" char* getenv(const char* name) noexcept {
    if (*name == '\0') return nullptr;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (char* value = valueIfNamed(*entry, name)) return value;
    for (const auto& [limit, value] : decoderLimits)
        if (std::strcmp(name, limit) == 0) return const_cast<char*>(value);
    return nullptr;
}

void setUpProcess() { ::signal(SIGPIPE, SIG_IGN); }
