// ofV4l2FrameTimes: the time each frame was taken: the driver's buffer
// timestamp when it can be true, else the time the frame was delivered.
// Layer: video.
//
// Timestamps and deliveries are read on the monotonic clock. A timestamp
// can be true when it lies between the start of streaming and its delivery
// and, after a true one, has advanced by at least a tenth of the frame
// period and at most ten times the longer of the frame period and the time
// between the two deliveries (frames dropped between them, a camera slowed
// down in the dark). The frame period is the one the camera agreed, else
// the advance between the last two true timestamps, else the time between
// the deliveries. A timestamp of zero (a driver that gives none) is read as
// the delivery, and is no lie.
// Cost: constant time and memory per frame.
#pragma once

#include <sys/time.h>

#include <optional>

class ofV4l2FrameTimes {
public:
    struct FrameTime {
        double seconds = 0;
        bool stampUntrue = false; // the driver's timestamp could not be true
    };

    // Streaming (re)starts at `startSeconds`; `agreedPeriod`: the frame
    // period the camera agreed, 0 when it told none.
    void start(double startSeconds, double agreedPeriod);
    // The time of a frame the driver stamped `stamp`, delivered at `delivery`.
    FrameTime timeOf(const timeval& stamp, double delivery);

private:
    double start_ = 0;
    double agreedPeriod_ = 0;
    // The last true timestamp, its delivery, and its advance over the one before (0: none yet).
    std::optional<double> lastStamp_;
    double lastDelivery_ = 0;
    double lastAdvance_ = 0;
};
