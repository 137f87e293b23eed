// ofV4l2Stream: opening an input, the format, the mapped buffer queue and
// streaming (see ofV4l2Stream.h). Layer: video.
#include "ofV4l2Stream.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "ofV4l2FrameRates.h"

namespace {
// Takes an opened capture node to a running stream of memory-mapped buffers and gives it all back.
// open selects the input, then startStreaming agrees on format and rate, maps and queues the
// buffers and turns streaming on. From then on drain takes filled buffers, frameOf reads them and
// requeue hands them back. When open or renegotiate fails, release has run and no device is held;
// lesser shortcomings are collected in `problems` and the start goes on.
const unsigned requestedBufferCount = 4;

// The record for QUERYBUF, QBUF and DQBUF on the memory-mapped capture queue.
v4l2_buffer captureBuffer(std::uint32_t index = 0) {
    // Zeroed as a whole, since V4L2 wants reserved fields to be zero. For DQBUF the index is
    // filled in by the driver.
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
}
} // namespace

ofV4l2Stream::ofV4l2Stream(std::shared_ptr<ofV4l2DeviceIo> io) : io_(std::move(io)) {}

ofV4l2Stream::~ofV4l2Stream() { release(false); }

ofResult<void> ofV4l2Stream::open(ofUniqueFd device, const ofV4l2Input& input, int outputWidth, int outputHeight,
                                  ofV4l2FrameConverter& converter, std::vector<std::string>& problems) {
    // The earlier device must go before fd_ is replaced: its buffers are stopped and freed through
    // the old descriptor.
    release(false);
    fd_ = std::move(device);

    ofResult<void> started;
    int inputIndex = static_cast<int>(input.index);
    if (io_->ioctl(fd_.get(), VIDIOC_S_INPUT, &inputIndex) != 0) {
        ofError selection = ofError::fromCode("select input", ofV4l2::lastError());
        // A driver without input selection has only the one input.
        if (selection.code != -ENOTTY || input.index != 0)
            started = std::move(selection);
        else
            problems.push_back(selection.reason);
    }
    if (started) started = startStreaming(outputWidth, outputHeight, converter, problems);
    if (!started) release(false);
    return started;
}

// The order is fixed by V4L2: buffer sizes follow from the format, and only mapped buffers can be
// filled and read. A failure leaves the steps already done in place; both callers then release.
ofResult<void> ofV4l2Stream::startStreaming(int outputWidth, int outputHeight, ofV4l2FrameConverter& converter,
                                            std::vector<std::string>& problems) {
    ofResult<void> prepared = negotiateFormat(outputWidth, outputHeight, converter, problems);
    if (prepared) prepared = mapBuffers(problems);
    if (!prepared) return prepared;
    if (int error = queueAllBuffers()) return ofError::fromCode("queue buffer", error);
    if (int error = setStreaming(true)) return ofError::fromCode("start streaming", error);
    return {};
}

ofResult<void> ofV4l2Stream::renegotiate(int outputWidth, int outputHeight, ofV4l2FrameConverter& converter) {
    // The format cannot be changed while buffers are allocated, so they go first. The descriptor
    // and the selected input stay.
    releaseBuffers(false);
    // What could not be had at the start was told then.
    std::vector<std::string> problems;
    ofResult<void> started = startStreaming(outputWidth, outputHeight, converter, problems);
    if (!started) release(false);
    return started;
}

ofResult<void> ofV4l2Stream::negotiateFormat(int outputWidth, int outputHeight, ofV4l2FrameConverter& converter,
                                             std::vector<std::string>& problems) {
    std::vector<std::uint32_t> offered;
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The list normally ends with a failing call; the limit bounds a driver that answers for every
    // index.
    for (description.index = 0;
         description.index < ofV4l2::listLimit && io_->ioctl(fd_.get(), VIDIOC_ENUM_FMT, &description) == 0;
         ++description.index)
        offered.push_back(description.pixelformat);
    // Taken before another call can change errno. It is used only if the very first query failed.
    const int listEnd = ofV4l2::lastError();
    if (description.index == ofV4l2::listLimit) problems.push_back("the format list does not end");
    std::vector<std::uint32_t> candidates;
    // The candidates follow the order of supportedFormats, not the camera's, so the front one is
    // the converter's first choice and the fallback in fastestFormat.
    for (std::uint32_t format : ofV4l2FrameConverter::supportedFormats)
        if (std::find(offered.begin(), offered.end(), format) != offered.end()) candidates.push_back(format);
    // If nothing was listed, the list's own error is passed on, such as -ENODEV; formats that are
    // listed but cannot be converted give -EINVAL.
    if (candidates.empty())
        return ofError::fromCode("no RGB24, YUYV or MJPEG format", offered.empty() ? listEnd : -EINVAL);

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(outputWidth);
    format.fmt.pix.height = static_cast<std::uint32_t>(outputHeight);
    format.fmt.pix.pixelformat = fastestFormat(candidates, outputWidth, outputHeight);
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (io_->ioctl(fd_.get(), VIDIOC_S_FMT, &format) != 0) return ofError::fromCode("set format", ofV4l2::lastError());
    // The camera may have picked another size (or format): use what it chose.
    agreed_ = format.fmt.pix;
    if (!converter.configure(agreed_.pixelformat, static_cast<int>(agreed_.width), static_cast<int>(agreed_.height),
                             agreed_.bytesperline, outputWidth, outputHeight))
        return ofError::fromCode(
            "unusable format " + std::to_string(agreed_.width) + "x" + std::to_string(agreed_.height), -EINVAL);
    // Comes after S_FMT because the intervals depend on the agreed format and size. No failure in
    // it stops the start.
    agreeOnRate(problems);
    return {};
}

// Compares the candidates with TRY_FMT, which leaves the device's format unchanged. If YUYV runs
// at 10 fps in the wanted size and MJPEG at 30, MJPEG is taken; at equal rates the earlier
// candidate stays.
std::uint32_t ofV4l2Stream::fastestFormat(const std::vector<std::uint32_t>& candidates, int outputWidth,
                                          int outputHeight) {
    std::uint32_t best = candidates.front();
    if (candidates.size() == 1) return best;
    double bestRate = 0;
    for (std::uint32_t candidate : candidates) {
        v4l2_format tried{};
        tried.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        tried.fmt.pix.width = static_cast<std::uint32_t>(outputWidth);
        tried.fmt.pix.height = static_cast<std::uint32_t>(outputHeight);
        tried.fmt.pix.pixelformat = candidate;
        tried.fmt.pix.field = V4L2_FIELD_ANY;
        // Without an answer there is nothing to compare, so the first choice is taken even if
        // another was ahead.
        if (io_->ioctl(fd_.get(), VIDIOC_TRY_FMT, &tried) != 0) return candidates.front();
        const v4l2_pix_format& size = tried.fmt.pix;
        if (size.pixelformat != candidate) continue;
        const bool smaller = size.width < static_cast<std::uint32_t>(outputWidth) ||
                             size.height < static_cast<std::uint32_t>(outputHeight);
        // A higher rate does not make up for an image smaller than asked. The front candidate is
        // rated all the same, as the one to beat.
        if (smaller && candidate != candidates.front()) continue;
        const std::optional<ofV4l2RateChoice> choice =
            ofV4l2ChooseInterval(ofV4l2ListIntervals(*io_, fd_.get(), candidate, size.width, size.height), rateCap_);
        // A format without listed intervals has no rate to compare. If the front one is such, any
        // other that has a rate replaces it.
        if (!choice) continue;
        const double rate = ofV4l2Rate(choice->interval);
        // Zero means that no candidate has been rated yet.
        if (bestRate == 0 || isBetterRate(rate, bestRate)) {
            best = candidate;
            bestRate = rate;
        }
    }
    return best;
}

// With a cap of 30, 25 beats 15, 30 beats 60, and 50 beats 60. A cap of 0 or less means none, so
// the faster wins. Equal rates give false.
bool ofV4l2Stream::isBetterRate(double rate, double than) const {
    // Within the cap, the faster; past it (when a format has nothing
    // slower), the slower.
    const bool within = rateCap_ <= 0 || rate <= rateCap_;
    const bool thanWithin = rateCap_ <= 0 || than <= rateCap_;
    if (within != thanWithin) return within;
    return within ? rate > than : rate < than;
}

void ofV4l2Stream::agreeOnRate(std::vector<std::string>& problems) {
    const std::optional<ofV4l2RateChoice> choice = ofV4l2ChooseInterval(
        ofV4l2ListIntervals(*io_, fd_.get(), agreed_.pixelformat, agreed_.width, agreed_.height), rateCap_);
    ratesListed_ = choice.has_value();
    rateCapMissed_ = choice && choice->capMissed;
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // A reference into `parameters`, so it shows what the driver wrote back in either call below,
    // not the interval asked for.
    const v4l2_captureparm& capture = parameters.parm.capture;
    bool told = false;
    if (choice) {
        parameters.parm.capture.timeperframe = choice->interval;
        told = io_->ioctl(fd_.get(), VIDIOC_S_PARM, &parameters) == 0;
        if (!told) problems.push_back(ofError::fromCode("set frame rate", ofV4l2::lastError()).reason);
    }
    // The camera's own period, when it has not just answered with the one it took.
    if (!told) told = io_->ioctl(fd_.get(), VIDIOC_G_PARM, &parameters) == 0;
    // The period counts only if the driver says that it supports the field; the check for zero
    // also guards the division below.
    told = told && (capture.capability & V4L2_CAP_TIMEPERFRAME) && capture.timeperframe.denominator != 0;
    // In seconds: 1/30 gives about 0.033. Zero stands for a period the camera does not tell.
    framePeriod_ = told ? static_cast<double>(capture.timeperframe.numerator) / capture.timeperframe.denominator : 0;
}

ofResult<void> ofV4l2Stream::mapBuffers(std::vector<std::string>& problems) {
    v4l2_requestbuffers request{};
    request.count = requestedBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (io_->ioctl(fd_.get(), VIDIOC_REQBUFS, &request) != 0)
        return ofError::fromCode("request buffers", ofV4l2::lastError());
    // The driver writes back how many buffers it granted. With 2 of 4 the start goes on and a
    // problem is noted; with none it fails as out of memory.
    if (request.count == 0) return ofError::fromCode("request buffers", -ENOMEM);
    if (request.count < requestedBufferCount)
        problems.push_back("only " + std::to_string(request.count) + " capture buffers");
    buffers_.reserve(request.count);
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer = captureBuffer(index);
        if (io_->ioctl(fd_.get(), VIDIOC_QUERYBUF, &buffer) != 0)
            return ofError::fromCode("query buffer", ofV4l2::lastError());
        // The offset comes from QUERYBUF and serves only to name this buffer to mmap.
        void* start = io_->mmap(fd_.get(), buffer.length, static_cast<off_t>(buffer.m.offset));
        if (start == MAP_FAILED) return ofError::fromCode("map buffer", ofV4l2::lastError());
        // Stored in index order, so position n is the driver's buffer n, which drain and frameOf
        // rely on. If a later one fails, those stored so far are unmapped by release.
        buffers_.push_back(MappedBuffer{start, buffer.length});
    }
    dequeued_.clear();
    // drain keeps at most this many, so taking frames allocates nothing here.
    dequeued_.reserve(buffers_.size());
    return {};
}

int ofV4l2Stream::queueAllBuffers() {
    for (std::uint32_t index = 0; index < buffers_.size(); ++index) {
        v4l2_buffer buffer = captureBuffer(index);
        if (io_->ioctl(fd_.get(), VIDIOC_QBUF, &buffer) != 0) return ofV4l2::lastError();
    }
    return 0;
}

int ofV4l2Stream::setStreaming(bool on) {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io_->ioctl(fd_.get(), on ? VIDIOC_STREAMON : VIDIOC_STREAMOFF, &type) != 0) return ofV4l2::lastError();
    // Changed only on success, so that releaseBuffers knows whether a STREAMOFF is still due.
    streaming_ = on;
    return 0;
}

void ofV4l2Stream::release(bool deviceGone) {
    // Makes a second release harmless, such as the destructor's after a failed open.
    if (!fd_.isValid()) return;
    releaseBuffers(deviceGone);
    fd_.reset();
}

void ofV4l2Stream::releaseBuffers(bool deviceGone) {
    if (streaming_ && !deviceGone) setStreaming(false);
    streaming_ = false;
    // Unmapped before the request below, as a driver may refuse to free buffers that are still
    // mapped.
    for (const MappedBuffer& buffer : buffers_) io_->munmap(buffer.start, buffer.length);
    if (!buffers_.empty() && !deviceGone) {
        // A count of zero asks the driver to free its buffers, which lets renegotiate set another
        // format on the same descriptor.
        v4l2_requestbuffers none{};
        none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        none.memory = V4L2_MEMORY_MMAP;
        io_->ioctl(fd_.get(), VIDIOC_REQBUFS, &none);
    }
    buffers_.clear();
    dequeued_.clear();
}

ofV4l2Stream::Readiness ofV4l2Stream::poll() {
    pollfd event{fd_.get(), POLLIN, 0};
    int ready = io_->poll(&event, 1, 0);
    // An error or hang-up outranks a frame that is ready. The zero timeout above means this never
    // waits, and a failing poll counts as nothing.
    if (ready > 0 && (event.revents & (POLLERR | POLLHUP | POLLNVAL))) return Readiness::hungUp;
    return ready > 0 ? Readiness::ready : Readiness::nothing;
}

ofV4l2Stream::Drain ofV4l2Stream::drain() {
    // Holding the buffers until the end, and asking no more often than there
    // are buffers, bounds the loop however fast the camera answers.
    Drain result;
    // Forgets the buffers of the last drain, so they have to be requeued before this call or the
    // driver runs short of them.
    dequeued_.clear();
    for (std::size_t attempt = 0; attempt < buffers_.size(); ++attempt) {
        v4l2_buffer buffer = captureBuffer();
        if (io_->ioctl(fd_.get(), VIDIOC_DQBUF, &buffer) != 0) {
            ofError failure = ofError::fromCode("dequeue buffer", ofV4l2::lastError());
            // Three outcomes: ENODEV means the device is gone, EAGAIN merely that no more is
            // ready, and anything else is a problem. With two of four buffers filled, the third
            // call answers EAGAIN and the drain ends without a problem.
            if (failure.code == -ENODEV)
                result.gone = std::move(failure);
            else if (failure.code != -EAGAIN && !result.problem)
                result.problem = std::move(failure.reason);
            break;
        }
        // frameOf uses the index unchecked, so one out of range is reported here and never stored.
        if (buffer.index < buffers_.size()) {
            dequeued_.push_back(buffer);
        } else if (!result.problem) {
            result.problem = "dequeue buffer: the driver gave buffer " + std::to_string(buffer.index) + " of " +
                             std::to_string(buffers_.size());
        }
    }
    return result;
}

// The frame points into the mapped buffer and copies nothing: it has to be used before that buffer
// is requeued or released.
ofV4l2Stream::Frame ofV4l2Stream::frameOf(const v4l2_buffer& buffer) const {
    const MappedBuffer& mapped = buffers_[buffer.index];
    // Compressed frames vary in length; an uncompressed one fills the image.
    const bool compressed = agreed_.pixelformat == V4L2_PIX_FMT_MJPEG || agreed_.pixelformat == V4L2_PIX_FMT_JPEG;
    // Cut to the mapping's length, so a driver's larger figure cannot lead a reader past its end.
    const std::size_t used = std::min<std::size_t>(buffer.bytesused, mapped.length);
    return Frame{static_cast<const unsigned char*>(mapped.start), used, (buffer.flags & V4L2_BUF_FLAG_ERROR) != 0,
                 !compressed && used > agreed_.sizeimage};
}

int ofV4l2Stream::requeue(const v4l2_buffer& done) {
    // A fresh record with the index alone, so flags and sizes from the dequeue are not sent back.
    v4l2_buffer buffer = captureBuffer(done.index);
    return io_->ioctl(fd_.get(), VIDIOC_QBUF, &buffer) == 0 ? 0 : ofV4l2::lastError();
}

// Keeps the format and the mappings. STREAMOFF takes back every buffer, also those held in
// dequeued_, so all are queued again and none of the earlier ones may be requeued after it. An
// error is returned with the device still held; release is left to the caller.
int ofV4l2Stream::restart() {
    if (int error = setStreaming(false)) return error;
    if (int error = queueAllBuffers()) return error;
    return setStreaming(true);
}
