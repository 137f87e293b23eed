// ofV4l2FrameTimes: the test of a timestamp against the start, its delivery
// and the frame period (see ofV4l2FrameTimes.h). Layer: video.
#include "ofV4l2FrameTimes.h"

#include <algorithm>

void ofV4l2FrameTimes::start(double startSeconds, double agreedPeriod) {
    start_ = startSeconds;
    agreedPeriod_ = agreedPeriod;
    // With no earlier stamp, the first one after a start is tested only against the start and its
    // delivery. lastDelivery_ needs no reset, as it is read only once lastStamp_ is set.
    lastStamp_.reset();
    lastAdvance_ = 0;
}

ofV4l2FrameTimes::FrameTime ofV4l2FrameTimes::timeOf(const timeval& stamp, double delivery) {
    if (stamp.tv_sec == 0 && stamp.tv_usec == 0) return {delivery, false};
    const double taken = static_cast<double>(stamp.tv_sec) + static_cast<double>(stamp.tv_usec) * 1e-6;
    bool canBeTrue = taken >= start_ && taken <= delivery;
    if (canBeTrue && lastStamp_) {
        const double advance = taken - *lastStamp_;
        const double betweenDeliveries = delivery - lastDelivery_;
        const double period = agreedPeriod_ > 0 ? agreedPeriod_ : lastAdvance_ > 0 ? lastAdvance_ : betweenDeliveries;
        // At an agreed 1/30 s with deliveries 0.5 s apart, advances from about 0.0033 s to 5 s
        // pass; a repeated stamp fails.
        canBeTrue = advance >= period / 10 && advance <= 10 * std::max(period, betweenDeliveries);
        if (canBeTrue) lastAdvance_ = advance;
    }
    // The last true stamp and its delivery stay paired, so the next test measures both gaps from
    // the same frame.
    if (!canBeTrue) return {delivery, true};
    lastStamp_ = taken;
    lastDelivery_ = delivery;
    return {taken, false};
}
