// processSetup: descriptors, SIGPIPE and the decoders' ceiling (see
// processSetup.h). Layer: setting up the process (src/setup/).
#include "processSetup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ofFileGrabber.h"

namespace {
// Runs from the executable's pre-initialisation array: before the
// constructors of every shared library, which may open files of their own.
// Only system calls here: the C library is not set up yet. Each open takes
// the lowest free number, which is `fd`: the lower ones are open by then.
void openStandardDescriptors(int, char**, char**) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}
__attribute__((section(".preinit_array"),
               used)) void (*const openStandardDescriptorsEarly)(int, char**, char**) = openStandardDescriptors;

// Sets those of OpenCV's limits that the environment lacks; true when it set
// any (all are set then).
bool setMissingDecoderLimits() {
    const std::string side = std::to_string(ofFileGrabber::maxPictureSide);
    const std::string pixels = std::to_string(ofFileGrabber::maxPictureSide * ofFileGrabber::maxPictureSide);
    bool setAny = false;
    for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"OPENCV_IO_MAX_IMAGE_WIDTH", side},
                                      {"OPENCV_IO_MAX_IMAGE_HEIGHT", side},
                                      {"OPENCV_IO_MAX_IMAGE_PIXELS", pixels}}) {
        if (std::getenv(name) != nullptr) continue;
        if (::setenv(name, value.c_str(), 0) != 0) return false;
        setAny = true;
    }
    return setAny;
}
} // namespace

void setUpProcess(char* argv[]) {
    // Executed again, the program finds every limit set and goes on.
    if (setMissingDecoderLimits())
        ::execv("/proc/self/exe", argv); // returns only on failure: the program runs on without the limits
    ::signal(SIGPIPE, SIG_IGN);
}
