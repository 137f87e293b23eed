// FakeV4l2Device: a scripted set of V4L2 nodes behind the grabber's device
// I/O seam, for tests without a kernel module.
//
// Each node has a card name, a bus position, inputs, capabilities, pixel
// formats, controls and failure switches; the fake answers the ioctls that a
// capture client uses with the driver's rules (buffer queues, STREAMOFF
// taking all buffers back, EAGAIN when nothing is done, ENODEV and POLLHUP
// once unplugged), and lists frame intervals as a driver does (discrete or
// stepwise, per format and size). Tests complete frames into queued
// buffers, unplug and re-plug nodes, move the clock, and read the recorded
// ioctl order. Faults
// can be set to end at a time or after a number of failures, and a driver
// can lose dequeued buffers or keep poll readable while DQBUF fails. Opens
// can be held until the test lets them through (a camera slow to power up);
// they are then made on the grabber's opener thread, so the device calls
// take a lock (the test's own setters and readers of nodes do not: a test
// uses them while no open is under way).
#pragma once

#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ofV4l2DeviceIo.h"

class FakeV4l2Device : public ofV4l2DeviceIo {
public:
    struct Control {
        std::uint32_t id = 0;
        std::uint32_t type = V4L2_CTRL_TYPE_INTEGER;
        std::string name;
        std::int32_t minimum = 0, maximum = 0, step = 1, defaultValue = 0, value = 0;
        std::uint32_t flags = 0;
        // Menus: item names by index; an empty name is a gap (QUERYMENU fails).
        std::vector<std::string> menu;
        // Active only while control `first` holds value `second` (a manual
        // value governed by an automatic mode); inactive controls refuse S_CTRL.
        std::optional<std::pair<std::uint32_t, std::int32_t>> activeWhen;
        // errno that S_CTRL fails with, 0 for none.
        int setError = 0;
    };

    // The frame intervals offered at one format and size: a discrete list,
    // or a stepwise (or continuous) range.
    struct FrameIntervals {
        std::uint32_t pixelFormat = V4L2_PIX_FMT_YUYV;
        std::uint32_t width = 320, height = 240;
        std::vector<v4l2_fract> discrete;
        std::optional<v4l2_frmival_stepwise> range;
        bool continuous = false;
    };

    struct Node {
        std::string path;
        std::string card = "Fake Camera";
        std::string bus = "usb-0000:00:14.0-1";
        std::uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
        std::uint32_t deviceCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        // Empty: the driver does not enumerate inputs (ENOTTY).
        std::vector<std::string> inputs{"Camera 1"};
        bool inputSelectable = true; // false: S_INPUT gives ENOTTY
        std::vector<std::uint32_t> formats{V4L2_PIX_FMT_YUYV};
        // Non-zero: the size the camera delivers whatever is asked.
        std::uint32_t forcedWidth = 0, forcedHeight = 0;
        std::uint32_t rowPadding = 0; // bytes after each row of uncompressed frames
        std::uint32_t maxBuffers = 8;
        std::vector<Control> controls;
        int openError = 0;                            // errno that open() fails with
        std::map<unsigned long, int> failingRequests; // ioctl request -> errno
        // How many times a failing request fails before it works (absent: always).
        std::map<unsigned long, int> failingRequestTimes;
        // When set, openError and failingRequests hold only until then on the
        // fake clock (a camera that another program frees, say).
        std::optional<std::chrono::milliseconds> faultsEndAt;
        // Non-zero: the length of every buffer, beyond the image size (drivers
        // that allocate for their largest frame).
        std::uint32_t bufferBytes = 0;
        // Each open of the node moves the fake clock on by this much (a camera
        // that powers up slowly).
        std::chrono::milliseconds openTakes{0};
        // The timestamp that frames completed from now on carry; zero: none,
        // as from a driver that gives none.
        timeval timestamp{};
        // The frame interval G_PARM reports; 0/0: G_PARM fails with ENOTTY
        // (and S_PARM too, unless intervals are listed). S_PARM sets it: to
        // the interval asked for when the listing offers it, else to the
        // nearest listed one, as drivers do.
        v4l2_fract timePerFrame{};
        // What ENUM_FRAMEINTERVALS lists; empty: it fails with ENOTTY, as
        // from a driver without it. A format and size without an entry
        // gives EINVAL.
        std::vector<FrameIntervals> intervals;
        // The size the camera gives in a format, whatever is asked (S_FMT and
        // TRY_FMT), before forcedWidth and forcedHeight.
        std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> sizeOfFormat;
        // DQBUF of a done buffer fails with this errno (0: never), `dequeueFailures`
        // times (-1: every time). With `dequeueFailureKeepsBuffer` the driver
        // keeps the buffer (neither done nor queued, until STREAMOFF); without,
        // the buffer stays done, so poll keeps reporting it readable.
        int dequeueError = 0;
        int dequeueFailures = -1;
        bool dequeueFailureKeepsBuffer = true;
        // After unplug, poll reports POLLERR | POLLHUP; false: it reports
        // POLLIN and only the ioctls tell (ENODEV).
        bool hangUpOnPoll = true;
        // A broken driver: ENUMINPUT, ENUM_FMT and QUERYCTRL with NEXT_CTRL
        // start over at the end instead of failing with EINVAL.
        bool listsNeverEnd = false;
        // Changes S_FMT's answer after the fake has made it (a driver's odd values).
        std::function<void(v4l2_pix_format&)> alterFormat;
        // A broken driver: DQBUF always succeeds with this buffer index.
        std::optional<std::uint32_t> dequeueIndex;
        // Faults at one moment, counted in ioctls on the node from 0: that
        // call fails once with `failingCallError`, or the node is unplugged
        // just before it. -1: none.
        long failingCall = -1;
        int failingCallError = 0;
        long unplugAtCall = -1;
        long callsMade = 0;

        // Driver state, for inspection.
        bool plugged = true;
        bool streaming = false;
        std::uint32_t currentInput = 0;
        v4l2_pix_format format{};
        struct Buffer {
            std::vector<unsigned char> memory;
            bool withDriver = false; // queued or done, not with the client
            std::uint32_t flags = 0, bytesUsed = 0;
            timeval timestamp{};
        };
        std::vector<Buffer> buffers;
        std::deque<std::uint32_t> queued, done;
        int buffersOwner = -1;
    };

    // A plugged node with the defaults above (YUYV, one input, no controls).
    Node& addNode(const std::string& path);
    // The plugged node at `path` (there must be one).
    Node& node(const std::string& path);
    // Typical UVC controls: brightness, auto exposure and exposure time,
    // automatic white balance and temperature, autofocus and focus.
    static std::vector<Control> webcamControls();

    // Completes the next queued buffer of a streaming node with `bytes`;
    // false when the client has no buffer queued.
    bool completeFrame(const std::string& path, const std::vector<unsigned char>& bytes, std::uint32_t flags = 0,
                       std::optional<std::uint32_t> bytesUsed = std::nullopt);
    // The node disappears from the listing; its open fds answer ENODEV and
    // poll reports POLLERR | POLLHUP.
    void unplug(const std::string& path);
    void advanceClock(std::chrono::milliseconds step) { clock_ += step; }

    // The requests made on `path`, in order.
    std::vector<unsigned long> requests(const std::string& path) const;
    // (control id, value) of every S_CTRL that succeeded, in order.
    std::vector<std::pair<std::uint32_t, std::int32_t>> controlWrites() const;
    std::size_t openFdCount() const;
    // The opens of `path` asked for so far, the refused ones too.
    int openCount(const std::string& path) const;

    // From now on each open waits until the test lets it through, as a
    // camera that takes seconds to power up. One held past the tests' poll
    // bound fails with ETIMEDOUT, so that a caller that waits on it ends
    // its test rather than hangs.
    void holdOpens();
    // Lets the opens waiting through, and those that come after at once.
    void releaseOpens();
    // The opens waiting to be let through, or let through and not yet done.
    int heldOpens() const;
    std::size_t mappingCount() const { return mappings_.size(); }
    int listCount() const { return listCalls_; }
    int lastOpenFlags() const { return openFlags_; }

    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(int fd, std::size_t length, off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;
    std::vector<std::string> listNodes() override;
    Clock::time_point now() override;
    // While opens are held (holdOpens).
    bool opensMayWait() const override;

private:
    struct Call {
        std::string path;
        unsigned long request;
        std::uint32_t controlId; // S_CTRL only
        std::int32_t value;      // S_CTRL only
    };

    // The open once through the gate.
    int openNode(const std::string& path, int flags);
    Control* findControl(Node& node, std::uint32_t id);
    bool isActive(Node& node, const Control& control);
    int handle(Node& node, int fd, unsigned long request, void* argument);
    int handleControl(Node& node, unsigned long request, void* argument);
    int handleBuffers(Node& node, int fd, unsigned long request, void* argument);
    int handleRates(Node& node, unsigned long request, void* argument);
    // What S_FMT and TRY_FMT answer to `asked`.
    v4l2_pix_format chooseFormat(const Node& node, const v4l2_pix_format& asked) const;
    bool faultsHold(const Node& node) const;

    // Held by each device call: opens run on another thread than the rest.
    mutable std::recursive_mutex mutex_;
    mutable std::mutex gateMutex_;
    std::condition_variable gateOpened_;
    bool opensHeld_ = false;
    int heldOpens_ = 0;
    std::map<std::string, int> openCounts_;

    std::vector<std::shared_ptr<Node>> nodes_;
    std::map<int, std::shared_ptr<Node>> fds_;
    std::map<void*, std::size_t> mappings_;
    std::vector<Call> callLog_;
    int nextFd_ = 100;
    int listCalls_ = 0;
    int openFlags_ = 0;
    Clock::duration clock_{};
};
