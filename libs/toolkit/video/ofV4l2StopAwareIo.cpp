// ofV4l2StopAwareIo: the call refused while a stop is asked for (see
// ofV4l2StopAwareIo.h). Layer: video.
#include "ofV4l2StopAwareIo.h"

#include <cerrno>

#include "ofStopRequest.h"

int ofV4l2StopAwareIo::ioctl(int fd, unsigned long request, void* argument) {
    if (ofStopRequested()) {
        errno = ECANCELED;
        return -1;
    }
    return inner_->ioctl(fd, request, argument);
}
