// processSetup: descriptors, the stop signals, SIGPIPE, the decoders'
// ceiling and the process's name (see processSetup.h). Layer: setting up the process (src/setup/).
#include "processSetup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ofFileGrabber.h"
#include "ofStopRequest.h"

namespace {
// Runs from the executable's pre-initialisation array: before the
// constructors of every shared library, which may open files of their own
// or start threads (which inherit the signal mask). Only system calls here:
// the C library is not set up yet. Each open takes the lowest free number,
// which is `fd`: the lower ones are open by then.
void settleProcessEarly(int, char**, char**) {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) == -1) ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    const sigset_t stopping = ofStopSignals();
    ::sigprocmask(SIG_BLOCK, &stopping, nullptr);
}
__attribute__((section(".preinit_array"), used)) void (*const settleProcessEarlyHook)(int, char**,
                                                                                      char**) = settleProcessEarly;

// Names the process after the last part of argv[0], as the kernel does for
// a program started by its path; executed through /proc/self/exe it would
// be named "exe", which pgrep -x, ps -C and killall do not find. The
// kernel keeps 15 bytes of a name, prctl as well.
void nameProcessAfterCommand(const char* command) {
    if (command == nullptr) return;
    const char* slash = std::strrchr(command, '/');
    const char* name = slash != nullptr ? slash + 1 : command;
    if (*name != '\0') ::prctl(PR_SET_NAME, name, 0, 0, 0);
}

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
    // Executed again, the program finds every limit set and goes on. The
    // stop signals stay blocked across: one that comes meanwhile waits.
    if (setMissingDecoderLimits())
        ::execv("/proc/self/exe", argv); // returns only on failure: the program runs on without the limits
    nameProcessAfterCommand(argv[0]);
    ::signal(SIGPIPE, SIG_IGN);
}
