// ofV4l2Stream: one open V4L2 capture input and its memory-mapped buffer
// queue: the format agreed with the driver, the buffers mapped, queued and
// drained, and streaming switched on and off.
// Layer: video.
//
// The stream owns the file descriptor (an ofUniqueFd that closes it through
// the seam) and the mappings from open() to release(), the one place that
// gives them back (the destructor calls it);
// renegotiate() gives back only the mappings and buffers, and makes new ones.
// Calls return error codes (see ofV4l2Types.h), or the failed step as an
// ofError, and log nothing: the grabber decides what a failure means (an
// unplug, a line in the log).
// The format and rate: of the formats the converter takes (RGB24, YUYV,
// MJPEG), the one whose fastest interval at the output size is fastest
// (ofV4l2FrameRates), then that interval (S_PARM); a camera that lists no
// intervals keeps its default rate.
// Cost: open() asks the driver for four buffers; a drain asks DQBUF at most
// once per buffer, however fast the driver answers. The choice of the format
// asks TRY_FMT and ENUM_FRAMEINTERVALS for each format offered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ofResult.h"
#include "ofV4l2DeviceIo.h"
#include "ofV4l2FrameConverter.h"
#include "ofV4l2Types.h"

class ofV4l2Stream {
public:
    enum class Readiness { nothing, ready, hungUp };
    // The bytes a dequeued buffer holds (cut to the buffer's length).
    struct Frame {
        const unsigned char* data = nullptr;
        std::size_t used = 0;
        bool markedCorrupt = false; // the driver flagged the buffer as bad
        // An uncompressed frame with more bytes than the agreed image: the
        // camera sends another size than was agreed.
        bool longerThanAgreed = false;
    };
    struct Drain {
        // The device has gone (ENODEV): nothing else counts.
        std::optional<ofError> gone;
        // The first other thing that went wrong, as a line for the log.
        std::optional<std::string> problem;
    };

    explicit ofV4l2Stream(std::shared_ptr<ofV4l2DeviceIo> io);
    ~ofV4l2Stream();
    ofV4l2Stream(const ofV4l2Stream&) = delete;
    ofV4l2Stream& operator=(const ofV4l2Stream&) = delete;

    // Takes over `device`, the input's node opened with ofV4l2::openFlags
    // (the caller opens it, so that an open that takes long can be waited
    // for elsewhere), selects the input, agrees on the first format of the
    // converter's preference list that the camera offers, at the output size
    // (the camera may choose another size: `converter` is set up for what it
    // chose, to deliver outputWidth x outputHeight), maps and queues the
    // buffers and starts streaming. On failure everything is given back (the
    // descriptor closed) and the failed step returned. `problems` collects
    // the steps that failed without preventing capture.
    ofResult<void> open(ofUniqueFd device, const ofV4l2Input& input, int outputWidth, int outputHeight,
                        ofV4l2FrameConverter& converter, std::vector<std::string>& problems);
    // Stops streaming and gives back the mappings, the driver's buffers and
    // the descriptor. After an unplug (`deviceGone`) the device answers
    // nothing, so only what is local goes.
    void release(bool deviceGone);

    bool isOpen() const { return fd_.isValid(); }
    // For the control calls on the same device; -1 when not open.
    int descriptor() const { return fd_.get(); }

    // Whether completed buffers wait, without waiting.
    Readiness poll();
    // Takes every completed buffer from the driver; drained() then holds
    // them, oldest first, until they are given back with requeue().
    Drain drain();
    const std::vector<v4l2_buffer>& drained() const { return dequeued_; }
    Frame frameOf(const v4l2_buffer& buffer) const;
    // Gives a drained buffer back to the driver; 0 or an error code.
    int requeue(const v4l2_buffer& buffer);

    // STREAMOFF, which takes every buffer back from the driver (also those
    // it lost), queues them all again and STREAMON; 0 or an error code.
    int restart();
    // Gives the buffers back and agrees on the format again, as open() does,
    // on the open descriptor; the converter is set up anew. On failure the
    // stream is released and the failed step returned.
    ofResult<void> renegotiate(int outputWidth, int outputHeight, ofV4l2FrameConverter& converter);
    // The most frames a second the next open() or renegotiate() asks for;
    // 0 (the default): the fastest the camera gives.
    void setRateCap(int framesPerSecond) { rateCap_ = framesPerSecond; }
    int rateCap() const { return rateCap_; }
    // What the driver agreed to at the last open() or renegotiate().
    const v4l2_pix_format& agreedFormat() const { return agreed_; }
    // The frame period in seconds the camera agreed then (S_PARM, else
    // G_PARM); 0 when it told none.
    double framePeriod() const { return framePeriod_; }
    // The camera listed frame intervals at the agreed format and size.
    bool ratesListed() const { return ratesListed_; }
    // The cap could not be had exactly (see ofV4l2ChooseInterval).
    bool rateCapMissed() const { return rateCapMissed_; }

private:
    struct MappedBuffer {
        void* start = nullptr;
        std::size_t length = 0;
    };

    // The format, the buffers and streaming on, from an open, selected input.
    ofResult<void> startStreaming(int outputWidth, int outputHeight, ofV4l2FrameConverter& converter,
                                  std::vector<std::string>& problems);
    ofResult<void> negotiateFormat(int outputWidth, int outputHeight, ofV4l2FrameConverter& converter,
                                   std::vector<std::string>& problems);
    // Of the converter's formats the camera offers, the one that reaches
    // the highest rate (under the cap) at a size no smaller than the output;
    // the first in the converter's order on a tie, or when the camera tells
    // no rates or sizes (TRY_FMT).
    std::uint32_t fastestFormat(const std::vector<std::uint32_t>& candidates, int outputWidth, int outputHeight);
    // Asks for the chosen interval at the agreed format and size (S_PARM),
    // else reads the camera's own (G_PARM), into framePeriod_.
    void agreeOnRate(std::vector<std::string>& problems);
    // `rate` frames a second is a better choice than `than` under the cap.
    bool isBetterRate(double rate, double than) const;
    ofResult<void> mapBuffers(std::vector<std::string>& problems);
    int queueAllBuffers();
    // Stops streaming and gives back the mappings and the driver's buffers.
    void releaseBuffers(bool deviceGone);
    // VIDIOC_STREAMON or VIDIOC_STREAMOFF; 0 or an error code.
    int setStreaming(bool on);

    std::shared_ptr<ofV4l2DeviceIo> io_;
    ofUniqueFd fd_; // closed through io_
    std::vector<MappedBuffer> buffers_;
    std::vector<v4l2_buffer> dequeued_; // capacity: one per buffer, reused
    v4l2_pix_format agreed_{};
    double framePeriod_ = 0;
    int rateCap_ = 0;
    bool ratesListed_ = false;
    bool rateCapMissed_ = false;
    bool streaming_ = false;
};
