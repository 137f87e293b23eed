// FakeV4l2Device: the scripted nodes' answers to open, ioctl, mmap and poll
// (see FakeV4l2Device.h).
#include "FakeV4l2Device.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <tuple>

#include "PollBound.h"

namespace {
// QUERYBUF gives buffer i the offset i * this step, and mmap() divides it back into the index:
// buffer 2 gets 0x20000. The offset is only a token, so a buffer longer than the step does not run
// into the next one.
const off_t bufferOffsetStep = 0x10000;

// Fills a fixed text field of a V4L2 struct; a text as long as the field
// fills it with no NUL at the end, as some drivers do.
void copyText(__u8* field, std::size_t size, const std::string& text) {
    // Zeroing the whole field first ends a shorter text with NULs and leaves nothing of the
    // caller's old bytes in it.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}

// Reports an error as a system call does, so that a handler can end with `return fail(...)`. errno
// has to survive up to the caller; open() and ioctl() save it around their later steps for that
// reason.
int fail(int error) {
    errno = error;
    return -1;
}

// The driver frees a node's buffers: none queued, none done, no owner.
void freeBuffers(FakeV4l2Device::Node& node) {
    node.buffers.clear();
    node.queued.clear();
    node.done.clear();
    node.buffersOwner = -1;
}

// Sort key of listNodes(): the first run of digits anywhere in the path, as a number.
// "/dev/video10" gives 10 and so comes after "/dev/video2", where comparing texts would put it
// first. A path without digits gives -1 and sorts to the front.
long nodeNumber(const std::string& path) {
    std::size_t digits = path.find_first_of("0123456789");
    return digits == std::string::npos ? -1 : std::strtol(path.c_str() + digits, nullptr, 10);
}
} // namespace

// The returned reference stays valid when more nodes are added, because the list holds pointers
// and its growth does not move the nodes. Adding a path again after unplug() makes a second node;
// descriptors opened earlier stay with the first.
FakeV4l2Device::Node& FakeV4l2Device::addNode(const std::string& path) {
    nodes_.push_back(std::make_shared<Node>());
    nodes_.back()->path = path;
    return *nodes_.back();
}

// Unplugged nodes stay in the list and are skipped here, so after a re-plug the path leads to the
// new node. Throws when there is none, which ends a test that misspells a path.
FakeV4l2Device::Node& FakeV4l2Device::node(const std::string& path) {
    for (auto& candidate : nodes_)
        if (candidate->plugged && candidate->path == path) return *candidate;
    throw std::out_of_range("no plugged fake node " + path);
}

// The initialisers are positional, in the order of Control's fields: id, type, name, minimum,
// maximum, step, default, value, flags, menu, activeWhen, setError. The three automatic modes
// start switched on (1, 3 and 1), so temperature, exposure time and focus start inactive and
// refuse S_CTRL until their mode is written to 0, 1 and 0.
std::vector<FakeV4l2Device::Control> FakeV4l2Device::webcamControls() {
    std::vector<Control> controls(7);
    controls[0] = {V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, "Brightness", -64, 64, 1, 0, 0, 0, {}, {}, 0};
    controls[1] = {V4L2_CID_AUTO_WHITE_BALANCE,
                   V4L2_CTRL_TYPE_BOOLEAN,
                   "White Balance, Automatic",
                   0,
                   1,
                   1,
                   1,
                   1,
                   V4L2_CTRL_FLAG_UPDATE,
                   {},
                   {},
                   0};
    controls[2] = {V4L2_CID_WHITE_BALANCE_TEMPERATURE,
                   V4L2_CTRL_TYPE_INTEGER,
                   "White Balance Temperature",
                   2800,
                   6500,
                   10,
                   4600,
                   4600,
                   0,
                   {},
                   std::make_pair(V4L2_CID_AUTO_WHITE_BALANCE, 0),
                   0};
    // Items 0 and 2 are gaps: QUERYMENU answers EINVAL for them although they lie within the range
    // 0 to 3, so a client has to skip them rather than stop there.
    controls[3] = {V4L2_CID_EXPOSURE_AUTO,
                   V4L2_CTRL_TYPE_MENU,
                   "Auto Exposure",
                   0,
                   3,
                   1,
                   3,
                   3,
                   V4L2_CTRL_FLAG_UPDATE,
                   {"", "Manual Mode", "", "Aperture Priority Mode"},
                   {},
                   0};
    controls[4] = {V4L2_CID_EXPOSURE_ABSOLUTE,
                   V4L2_CTRL_TYPE_INTEGER,
                   "Exposure Time, Absolute",
                   3,
                   2047,
                   1,
                   250,
                   250,
                   0,
                   {},
                   std::make_pair(V4L2_CID_EXPOSURE_AUTO, 1),
                   0};
    controls[5] = {V4L2_CID_FOCUS_AUTO,
                   V4L2_CTRL_TYPE_BOOLEAN,
                   "Focus, Automatic Continuous",
                   0,
                   1,
                   1,
                   1,
                   1,
                   V4L2_CTRL_FLAG_UPDATE,
                   {},
                   {},
                   0};
    controls[6] = {V4L2_CID_FOCUS_ABSOLUTE,
                   V4L2_CTRL_TYPE_INTEGER,
                   "Focus, Absolute",
                   0,
                   250,
                   5,
                   0,
                   0,
                   0,
                   {},
                   std::make_pair(V4L2_CID_FOCUS_AUTO, 0),
                   0};
    std::sort(controls.begin(), controls.end(), [](const Control& a, const Control& b) { return a.id < b.id; });
    return controls;
}

// Plays the driver's part between QBUF and DQBUF: the oldest queued index moves to the done queue.
// The buffer's withDriver flag stays set on the way, so the client cannot queue it again before it
// has dequeued it.
bool FakeV4l2Device::completeFrame(const std::string& path, const std::vector<unsigned char>& bytes,
                                   std::uint32_t flags, std::optional<std::uint32_t> bytesUsed) {
    Node& target = node(path);
    if (!target.streaming || target.queued.empty()) return false;
    std::uint32_t index = target.queued.front();
    target.queued.pop_front();
    Node::Buffer& buffer = target.buffers[index];
    // A frame longer than the buffer is cut to fit; a shorter one leaves the rest of the buffer as
    // the previous frame left it.
    std::size_t length = std::min(bytes.size(), buffer.memory.size());
    std::copy(bytes.begin(), bytes.begin() + length, buffer.memory.begin());
    buffer.flags = flags;
    // The reported length can be set apart from what was copied, so a test can deliver an empty or
    // truncated frame, or one that claims more than the buffer holds.
    buffer.bytesUsed = bytesUsed ? *bytesUsed : static_cast<std::uint32_t>(length);
    buffer.timestamp = target.timestamp;
    target.done.push_back(index);
    return true;
}

// The node leaves the listing but its buffers are kept, so memory that the client has mapped stays
// readable until it closes the descriptor. Throws through node() when no plugged node has this
// path.
void FakeV4l2Device::unplug(const std::string& path) {
    Node& target = node(path);
    target.plugged = false;
    target.streaming = false;
}

// Selects by path, not by node, so calls made before and after a re-plug at the same path come out
// as one sequence. Failed calls are included.
std::vector<unsigned long> FakeV4l2Device::requests(const std::string& path) const {
    std::vector<unsigned long> made;
    for (const Call& call : callLog_)
        if (call.path == path) made.push_back(call.request);
    return made;
}

// ioctl() sets the control id of a refused S_CTRL to 0 in the log, which is how the test below
// tells the refused writes from the applied ones.
std::vector<std::pair<std::uint32_t, std::int32_t>> FakeV4l2Device::controlWrites() const {
    std::vector<std::pair<std::uint32_t, std::int32_t>> writes;
    for (const Call& call : callLog_)
        if (call.request == VIDIOC_S_CTRL && call.controlId != 0) writes.emplace_back(call.controlId, call.value);
    return writes;
}

// Waits at the gate under gateMutex_ alone. The device lock mutex_ is taken only in openNode(), so
// a held open does not block the other device calls, which come from another thread.
int FakeV4l2Device::open(const std::string& path, int flags) {
    std::unique_lock<std::mutex> gate(gateMutex_);
    ++heldOpens_;
    // Returns at once when opens are not held. Otherwise it gives up the gate while it sleeps, and
    // yields false only if opens are still held when the bound runs out.
    const bool through =
        gateOpened_.wait_for(gate, scaledBound(std::chrono::seconds(10)), [this] { return !opensHeld_; });
    // The gate is let go before openNode() takes mutex_, so the two locks are not held together
    // and no lock order has to be kept between them.
    gate.unlock();
    const int result = through ? openNode(path, flags) : fail(ETIMEDOUT);
    // Locking the gate again may change errno, so the open's error is kept aside and put back
    // last.
    const int error = errno;
    gate.lock();
    // Counted down only after the open has its result, so a test that sees heldOpens() at 0 knows
    // that no open is still at work.
    --heldOpens_;
    errno = error;
    return result;
}

int FakeV4l2Device::openNode(const std::string& path, int flags) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Counted before the path is looked up, so an open of a missing node (ENOENT) or of a failing
    // one counts too.
    ++openCounts_[path];
    openFlags_ = flags;
    for (auto& candidate : nodes_) {
        if (!candidate->plugged || candidate->path != path) continue;
        // The clock moves before the fault is judged. With the clock at 0, openTakes of 500 ms and
        // faultsEndAt of 400 ms, the first open already succeeds, since the fault has ended by the
        // time the open is done.
        clock_ += candidate->openTakes;
        if (candidate->openError != 0 && faultsHold(*candidate)) return fail(candidate->openError);
        // Numbers are handed out once and not reused, so a descriptor used after close() gets
        // EBADF instead of reaching a node opened later.
        fds_[nextFd_] = candidate;
        return nextFd_++;
    }
    return fail(ENOENT);
}

// Works on an unplugged node as well, as the descriptor keeps its node. Closing a descriptor that
// does not own the buffers leaves the stream running.
int FakeV4l2Device::close(int fd) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = fds_.find(fd);
    if (found == fds_.end()) return fail(EBADF);
    Node& owner = *found->second;
    // Closing the fd that owns the buffers stops streaming and frees them.
    if (owner.buffersOwner == fd) {
        owner.streaming = false;
        freeBuffers(owner);
    }
    fds_.erase(found);
    return 0;
}

std::size_t FakeV4l2Device::openFdCount() const {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    return fds_.size();
}

int FakeV4l2Device::openCount(const std::string& path) const {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = openCounts_.find(path);
    return found == openCounts_.end() ? 0 : found->second;
}

// Time stands still unless a test calls advanceClock() or opens a node with openTakes set, so
// timeouts measured against this clock do not depend on the machine's speed.
ofV4l2DeviceIo::Clock::time_point FakeV4l2Device::now() {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    return Clock::time_point{} + clock_;
}

void FakeV4l2Device::holdOpens() {
    const std::lock_guard<std::mutex> gate(gateMutex_);
    opensHeld_ = true;
}

// The flag is cleared under the lock, so a waiter cannot miss the change between its check and its
// sleep. Notifying after the block lets the woken opens take the gate straight away, and all are
// woken because several may wait.
void FakeV4l2Device::releaseOpens() {
    {
        const std::lock_guard<std::mutex> gate(gateMutex_);
        opensHeld_ = false;
    }
    gateOpened_.notify_all();
}

int FakeV4l2Device::heldOpens() const {
    const std::lock_guard<std::mutex> gate(gateMutex_);
    return heldOpens_;
}

bool FakeV4l2Device::opensMayWait() const {
    const std::lock_guard<std::mutex> gate(gateMutex_);
    return opensHeld_;
}

// The pointer leads into the node's control list and holds only until that list is changed. Null
// when the node has no such control.
FakeV4l2Device::Control* FakeV4l2Device::findControl(Node& target, std::uint32_t id) {
    for (Control& control : target.controls)
        if (control.id == id) return &control;
    return nullptr;
}

// Evaluated afresh on each use, so writing the governing mode changes the answer at once. A
// control whose governor the node does not have counts as active.
bool FakeV4l2Device::isActive(Node& target, const Control& control) {
    if (!control.activeWhen) return true;
    const Control* governor = findControl(target, control.activeWhen->first);
    return governor == nullptr || governor->value == control.activeWhen->second;
}

// Handles the injected faults and the log around handle(), which does the driver's work. A call on
// an unknown descriptor gets EBADF and is neither counted nor logged.
int FakeV4l2Device::ioctl(int fd, unsigned long request, void* argument) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = fds_.find(fd);
    if (found == fds_.end()) return fail(EBADF);
    Node& target = *found->second;
    Call call{target.path, request, 0, 0};
    if (request == VIDIOC_S_CTRL) {
        // The log takes the value asked for, not the one stored after rounding: 4604 for the white
        // balance temperature is logged as 4604 while the control holds 4600.
        auto* control = static_cast<v4l2_control*>(argument);
        call.controlId = control->id;
        call.value = control->value;
    }
    // Counts per node, across all its descriptors, and goes on after an unplug. The default of -1
    // in failingCall and unplugAtCall matches no call.
    const long callNumber = target.callsMade++;
    // The plugged check is needed because unplug() looks the path up among plugged nodes and
    // throws when it finds none.
    if (callNumber == target.unplugAtCall && target.plugged) unplug(target.path);
    // An unplugged node wins over the failing call, and both win over the handler. A call failed
    // here does not reach handle(), so it changes no driver state and uses up none of the
    // failingRequestTimes.
    int result = !target.plugged                    ? fail(ENODEV)
                 : callNumber == target.failingCall ? fail(target.failingCallError)
                                                    : handle(target, fd, request, argument);
    // Appending to the log may allocate and disturb errno, so it is saved here and restored before
    // returning.
    int error = errno;
    if (request == VIDIOC_S_CTRL && result != 0) call.controlId = 0; // not applied
    callLog_.push_back(call);
    errno = error;
    return result;
}

// The end is exclusive: with faultsEndAt at 400 ms, a call at exactly 400 ms works. Without an end
// the faults last for good.
bool FakeV4l2Device::faultsHold(const Node& target) const {
    return !target.faultsEndAt || clock_ < *target.faultsEndAt;
}

int FakeV4l2Device::handle(Node& target, int fd, unsigned long request, void* argument) {
    auto failing = target.failingRequests.find(request);
    if (failing != target.failingRequests.end() && faultsHold(target)) {
        // No entry means failing each time. An entry of 2 fails two calls and lets the third
        // through to the normal handling below, where the count rests at 0. Calls made after
        // faultsEndAt do not use it up.
        auto times = target.failingRequestTimes.find(request);
        if (times == target.failingRequestTimes.end()) return fail(failing->second);
        if (times->second > 0) {
            --times->second;
            return fail(failing->second);
        }
    }
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* capability = static_cast<v4l2_capability*>(argument);
        *capability = {};
        copyText(capability->driver, sizeof capability->driver, "uvcvideo");
        copyText(capability->card, sizeof capability->card, target.card);
        copyText(capability->bus_info, sizeof capability->bus_info, target.bus);
        capability->capabilities = target.capabilities;
        capability->device_caps = target.deviceCaps;
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        auto* input = static_cast<v4l2_input*>(argument);
        // Also keeps the modulo below from dividing by zero.
        if (target.inputs.empty()) return fail(ENOTTY);
        if (input->index >= target.inputs.size() && !target.listsNeverEnd) return fail(EINVAL);
        // The modulo matters only with listsNeverEnd: with two inputs, index 2 then answers as
        // input 0 again. Otherwise the index is already in range here.
        copyText(input->name, sizeof input->name, target.inputs[input->index % target.inputs.size()]);
        input->type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_S_INPUT: {
        int index = *static_cast<int*>(argument);
        if (!target.inputSelectable) return fail(ENOTTY);
        // A node that lists no inputs still accepts input 0, because the bound is at least 1.
        if (index < 0 || static_cast<std::size_t>(index) >= std::max<std::size_t>(1, target.inputs.size()))
            return fail(EINVAL);
        target.currentInput = static_cast<std::uint32_t>(index);
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* description = static_cast<v4l2_fmtdesc*>(argument);
        // The test for an empty list has to come before the modulo below, which would divide by
        // zero even with listsNeverEnd set.
        if (description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || target.formats.empty() ||
            (description->index >= target.formats.size() && !target.listsNeverEnd))
            return fail(EINVAL);
        description->pixelformat = target.formats[description->index % target.formats.size()];
        description->flags = description->pixelformat == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
        return 0;
    }
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT:
    case VIDIOC_G_FMT: {
        auto* format = static_cast<v4l2_format*>(argument);
        if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        // TRY_FMT answers what S_FMT would choose but leaves the node's format alone, and so works
        // while buffers exist.
        if (request == VIDIOC_TRY_FMT) {
            format->fmt.pix = chooseFormat(target, format->fmt.pix);
            return 0;
        }
        if (request == VIDIOC_S_FMT) {
            // The buffers were sized from the current format, so it cannot change under them. A
            // client has to release them with a REQBUFS of count 0 first.
            if (!target.buffers.empty()) return fail(EBUSY);
            target.format = chooseFormat(target, format->fmt.pix);
        }
        format->fmt.pix = target.format;
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM:
    case VIDIOC_ENUM_FRAMEINTERVALS: return handleRates(target, request, argument);
    case VIDIOC_QUERYCTRL:
    case VIDIOC_QUERYMENU:
    case VIDIOC_G_CTRL:
    case VIDIOC_S_CTRL: return handleControl(target, request, argument);
    default: return handleBuffers(target, fd, request, argument);
    }
}

// The size is settled in layers, later ones winning: what was asked, then sizeOfFormat, then
// forcedWidth and forcedHeight, then alterFormat.
v4l2_pix_format FakeV4l2Device::chooseFormat(const Node& target, const v4l2_pix_format& asked) const {
    v4l2_pix_format chosen{};
    bool offered = std::find(target.formats.begin(), target.formats.end(), asked.pixelformat) != target.formats.end();
    // A pixel format that is not offered is replaced by the first one listed instead of being
    // refused, so the client has to read the answer. The list must not be empty.
    chosen.pixelformat = offered ? asked.pixelformat : target.formats.front();
    chosen.width = asked.width;
    chosen.height = asked.height;
    if (auto size = target.sizeOfFormat.find(chosen.pixelformat); size != target.sizeOfFormat.end())
        std::tie(chosen.width, chosen.height) = size->second;
    if (target.forcedWidth != 0) chosen.width = target.forcedWidth;
    if (target.forcedHeight != 0) chosen.height = target.forcedHeight;
    chosen.field = V4L2_FIELD_NONE;
    std::uint32_t pixelBytes = chosen.pixelformat == V4L2_PIX_FMT_RGB24  ? 3
                               : chosen.pixelformat == V4L2_PIX_FMT_YUYV ? 2
                                                                         : 0;
    // YUYV at 320x240 gives rows of 640 bytes and an image of 153600; with a rowPadding of 16,
    // rows of 656 and an image of 157440. Formats other than RGB24 and YUYV report no row length
    // and two bytes a pixel as the image's upper size.
    chosen.bytesperline = pixelBytes == 0 ? 0 : chosen.width * pixelBytes + target.rowPadding;
    chosen.sizeimage = pixelBytes == 0 ? chosen.width * chosen.height * 2 : chosen.bytesperline * chosen.height;
    // Runs last and nothing is recomputed after it, so a test can make the sizes contradict one
    // another.
    if (target.alterFormat) target.alterFormat(chosen);
    return chosen;
}

int FakeV4l2Device::handleRates(Node& target, unsigned long request, void* argument) {
    // The entry of the current (or, when listing, the asked) format and size.
    const auto entryFor = [&](std::uint32_t format, std::uint32_t width,
                              std::uint32_t height) -> const FrameIntervals* {
        for (const FrameIntervals& entry : target.intervals)
            if (entry.pixelFormat == format && entry.width == width && entry.height == height) return &entry;
        return nullptr;
    };
    // Distances are taken between rates, not intervals: for 1/20 asked, 1/15 is 5 frames a second
    // away and 1/30 is 10 away, while as intervals the two would lie equally far. The numerator
    // must not be 0.
    const auto rate = [](const v4l2_fract& f) { return static_cast<double>(f.denominator) / f.numerator; };
    if (request == VIDIOC_ENUM_FRAMEINTERVALS) {
        auto* listed = static_cast<v4l2_frmivalenum*>(argument);
        // ENOTTY tells the client that the driver lists no intervals at all; EINVAL below means
        // only that this format, size or index has none.
        if (target.intervals.empty()) return fail(ENOTTY);
        const FrameIntervals* entry = entryFor(listed->pixel_format, listed->width, listed->height);
        if (entry == nullptr) return fail(EINVAL);
        // A range is a single entry that covers all its intervals, so index 1 already ends the
        // list.
        if (entry->range) {
            if (listed->index != 0) return fail(EINVAL);
            listed->type = entry->continuous ? V4L2_FRMIVAL_TYPE_CONTINUOUS : V4L2_FRMIVAL_TYPE_STEPWISE;
            listed->stepwise = *entry->range;
            return 0;
        }
        if (listed->index >= entry->discrete.size()) return fail(EINVAL);
        listed->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        listed->discrete = entry->discrete[listed->index];
        return 0;
    }
    auto* parameters = static_cast<v4l2_streamparm*>(argument);
    if (parameters->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
    if (request == VIDIOC_S_PARM) {
        if (target.timePerFrame.denominator == 0 && target.intervals.empty()) return fail(ENOTTY);
        const v4l2_fract asked = parameters->parm.capture.timeperframe;
        if (asked.numerator == 0 || asked.denominator == 0) return fail(EINVAL);
        // Stands as asked unless the current format and size have a discrete list, which then
        // replaces it with one of its own intervals.
        target.timePerFrame = asked;
        const FrameIntervals* entry =
            entryFor(target.format.pixelformat, target.format.width, target.format.height);
        if (entry != nullptr && !entry->range && !entry->discrete.empty()) {
            // Starts from the first interval and moves only to a strictly closer one, so of two
            // equally close the earlier in the list stays.
            target.timePerFrame = entry->discrete.front();
            for (const v4l2_fract& offered : entry->discrete)
                if (std::abs(rate(offered) - rate(asked)) < std::abs(rate(target.timePerFrame) - rate(asked)))
                    target.timePerFrame = offered;
        }
    }
    // Reached by both G_PARM and S_PARM; after a successful S_PARM the interval is set, so only
    // G_PARM can fail here.
    if (target.timePerFrame.denominator == 0) return fail(ENOTTY);
    parameters->parm.capture = {};
    parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    parameters->parm.capture.timeperframe = target.timePerFrame;
    return 0;
}

int FakeV4l2Device::handleControl(Node& target, unsigned long request, void* argument) {
    switch (request) {
    case VIDIOC_QUERYCTRL: {
        auto* query = static_cast<v4l2_queryctrl*>(argument);
        Control* control = nullptr;
        // Enumeration: the answer is the control with the smallest id above the one given, so the
        // node's list need not be sorted. A client starts with the bare flag, which makes `after`
        // 0.
        if (query->id & V4L2_CTRL_FLAG_NEXT_CTRL) {
            std::uint32_t after = query->id & ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
            // Past the last control, a list that never ends starts again at the first.
            auto byId = [](const Control& a, const Control& b) { return a.id < b.id; };
            // The check for an empty list protects the dereference of max_element's result.
            if (target.listsNeverEnd && !target.controls.empty() &&
                after >= std::max_element(target.controls.begin(), target.controls.end(), byId)->id)
                after = 0;
            for (Control& candidate : target.controls)
                if (candidate.id > after && (control == nullptr || candidate.id < control->id)) control = &candidate;
        } else {
            control = findControl(target, query->id);
        }
        if (control == nullptr) return fail(EINVAL);
        *query = {};
        // The id goes back without the flag, so a client that enumerates has to set the flag again
        // before its next call.
        query->id = control->id;
        query->type = control->type;
        copyText(query->name, sizeof query->name, control->name);
        query->minimum = control->minimum;
        query->maximum = control->maximum;
        query->step = control->step;
        query->default_value = control->defaultValue;
        // Inactive is worked out at query time, so a client that queries again after switching an
        // automatic mode sees the flag change.
        query->flags = control->flags | (isActive(target, *control) ? 0 : V4L2_CTRL_FLAG_INACTIVE);
        return 0;
    }
    case VIDIOC_QUERYMENU: {
        auto* item = static_cast<v4l2_querymenu*>(argument);
        Control* control = findControl(target, item->id);
        if (control == nullptr || control->type != V4L2_CTRL_TYPE_MENU || item->index >= control->menu.size() ||
            control->menu[item->index].empty())
            return fail(EINVAL);
        copyText(item->name, sizeof item->name, control->menu[item->index]);
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto* value = static_cast<v4l2_control*>(argument);
        Control* control = findControl(target, value->id);
        if (control == nullptr) return fail(EINVAL);
        if (control->flags & V4L2_CTRL_FLAG_WRITE_ONLY) return fail(EACCES);
        value->value = control->value;
        return 0;
    }
    default: { // VIDIOC_S_CTRL
        auto* value = static_cast<v4l2_control*>(argument);
        Control* control = findControl(target, value->id);
        if (control == nullptr) return fail(EINVAL);
        // A scripted error comes before the other checks and leaves the value as it was, as each
        // refusal here does.
        if (control->setError != 0) return fail(control->setError);
        if ((control->flags & V4L2_CTRL_FLAG_READ_ONLY) || !isActive(target, *control)) return fail(EACCES);
        if (value->value < control->minimum || value->value > control->maximum) return fail(ERANGE);
        // Like drivers, round to the nearest step.
        std::int32_t step = std::max(control->step, 1);
        // With minimum 0 and step 5, 7 becomes (7 + 2) / 5 * 5 = 5 and 8 becomes 10. The range
        // check above keeps the dividend from being negative.
        control->value = control->minimum + (value->value - control->minimum + step / 2) / step * step;
        // Rounding up can pass a maximum that is not a whole number of steps away: with 0 to 13
        // and step 5, 13 rounds to 15 and is brought back to 13.
        control->value = std::min(control->value, control->maximum);
        return 0;
    }
    }
}

// A buffer is with the client, queued, or done. withDriver is true for the last two, and the
// queues hold indexes into target.buffers, so the three have to change together.
int FakeV4l2Device::handleBuffers(Node& target, int fd, unsigned long request, void* argument) {
    switch (request) {
    case VIDIOC_REQBUFS: {
        auto* buffersRequest = static_cast<v4l2_requestbuffers*>(argument);
        if (buffersRequest->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
        if (target.streaming) return fail(EBUSY);
        // Freeing would destroy memory that the client still has mapped, so the request is refused
        // until each buffer is unmapped. Mappings are keyed by the address of a buffer's memory.
        for (const Node::Buffer& buffer : target.buffers)
            if (mappings_.count(const_cast<unsigned char*>(buffer.memory.data()))) return fail(EBUSY);
        freeBuffers(target);
        // The granted count is written back, so a client that asks for more than maxBuffers learns
        // how many it got. A count of 0 ends here, with the buffers freed and no owner.
        buffersRequest->count = std::min(buffersRequest->count, target.maxBuffers);
        if (buffersRequest->count == 0) return 0;
        // The memory is sized once, here, and not resized while the buffer lives, which keeps the
        // addresses given out by mmap() valid. S_FMT has to come first unless bufferBytes is set,
        // as the image size is otherwise still 0.
        target.buffers.resize(buffersRequest->count);
        for (Node::Buffer& buffer : target.buffers)
            buffer.memory.assign(target.bufferBytes != 0 ? target.bufferBytes : target.format.sizeimage, 0);
        target.buffersOwner = fd;
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF:
    case VIDIOC_DQBUF: {
        auto* buffer = static_cast<v4l2_buffer*>(argument);
        if (buffer->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || buffer->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
        if (request == VIDIOC_DQBUF) {
            // Answers without looking at the queues, and the index may lie outside the buffers, so
            // a test can see how the client treats an index it cannot use.
            if (target.dequeueIndex) {
                buffer->index = *target.dequeueIndex;
                buffer->bytesused = 0;
                return 0;
            }
            // Comes before the scripted failure, so dequeueFailures is used up only by calls that
            // had a frame to take.
            if (target.done.empty()) return fail(EAGAIN);
            if (target.dequeueError != 0 && target.dequeueFailures != 0) {
                // A count of -1 is not counted down and so fails for good; a positive one runs
                // down to 0, after which frames come through.
                if (target.dequeueFailures > 0) --target.dequeueFailures;
                // The index leaves the done queue but withDriver stays true, so the buffer is lost
                // to the client: QBUF refuses it with EINVAL until STREAMOFF.
                if (target.dequeueFailureKeepsBuffer) target.done.pop_front();
                return fail(target.dequeueError);
            }
            std::uint32_t index = target.done.front();
            target.done.pop_front();
            Node::Buffer& done = target.buffers[index];
            // From here the client owns the buffer and may queue it again.
            done.withDriver = false;
            buffer->index = index;
            buffer->flags = done.flags;
            buffer->bytesused = done.bytesUsed;
            buffer->timestamp = done.timestamp;
            buffer->length = static_cast<std::uint32_t>(done.memory.size());
            return 0;
        }
        if (buffer->index >= target.buffers.size()) return fail(EINVAL);
        Node::Buffer& chosen = target.buffers[buffer->index];
        if (request == VIDIOC_QUERYBUF) {
            buffer->length = static_cast<std::uint32_t>(chosen.memory.size());
            buffer->m.offset = static_cast<std::uint32_t>(buffer->index * bufferOffsetStep);
            return 0;
        }
        // Refuses a buffer that is queued already or done but not yet dequeued, so no index can
        // stand in the queues twice.
        if (chosen.withDriver) return fail(EINVAL);
        // Queuing is allowed before STREAMON, as capture clients do; frames then fill the buffers
        // in the order they were queued.
        chosen.withDriver = true;
        target.queued.push_back(buffer->index);
        return 0;
    }
    case VIDIOC_STREAMON:
        if (target.buffers.empty()) return fail(EINVAL);
        target.streaming = true;
        return 0;
    // Takes back all buffers and drops frames that were done but not dequeued, so the client has
    // to queue them anew before the next start. The buffers and their mappings remain.
    case VIDIOC_STREAMOFF:
        target.streaming = false;
        for (Node::Buffer& buffer : target.buffers) buffer.withDriver = false;
        target.queued.clear();
        target.done.clear();
        return 0;
    default: return fail(ENOTTY);
    }
}

// Hands out the buffer's own memory, so what completeFrame() copies there is what the client
// reads, without another copy.
void* FakeV4l2Device::mmap(int fd, std::size_t length, off_t offset) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = fds_.find(fd);
    if (found == fds_.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    Node& target = *found->second;
    std::size_t index = static_cast<std::size_t>(offset / bufferOffsetStep);
    // Accepts only the start of a buffer, and no more than its length. A negative offset becomes a
    // huge index in the cast above and fails the bound.
    if (!target.plugged || length == 0 || offset % bufferOffsetStep != 0 || index >= target.buffers.size() ||
        length > target.buffers[index].memory.size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    void* address = target.buffers[index].memory.data();
    // While this entry exists, REQBUFS answers EBUSY.
    mappings_[address] = length;
    return address;
}

// Needs the exact address and length that mmap() was given, so partial unmapping fails with
// EINVAL. It takes no descriptor and so also works after the node is unplugged.
int FakeV4l2Device::munmap(void* address, std::size_t length) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = mappings_.find(address);
    if (found == mappings_.end() || found->second != length) return fail(EINVAL);
    mappings_.erase(found);
    return 0;
}

// Ignores the timeout and returns at once, with 0 when nothing is ready, so a test does not sleep
// and has to complete its frames before the client polls.
int FakeV4l2Device::poll(pollfd* polled, nfds_t count, int) {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    int ready = 0;
    for (nfds_t i = 0; i < count; ++i) {
        polled[i].revents = 0;
        auto found = fds_.find(polled[i].fd);
        if (found == fds_.end()) {
            polled[i].revents = POLLNVAL;
        } else if (!found->second->plugged) {
            // Without hangUpOnPoll the node looks readable, so the client finds out only from the
            // ENODEV of its next ioctl.
            polled[i].revents = found->second->hangUpOnPoll ? POLLERR | POLLHUP : polled[i].events & POLLIN;
        } else if (!found->second->streaming) {
            polled[i].revents = POLLERR; // what V4L2 reports when not streaming
        } else if (!found->second->done.empty()) {
            // Stays readable until DQBUF takes the last done buffer, and is reported only if the
            // client asked for POLLIN.
            polled[i].revents = static_cast<short>(polled[i].events & POLLIN);
        }
        if (polled[i].revents != 0) ++ready;
    }
    return ready;
}

// Sorts by node number, so the order in which a test added its nodes does not show.
std::vector<std::string> FakeV4l2Device::listNodes() {
    const std::lock_guard<std::recursive_mutex> lock(mutex_);
    ++listCalls_;
    std::vector<std::string> paths;
    for (const auto& candidate : nodes_)
        if (candidate->plugged) paths.push_back(candidate->path);
    std::sort(paths.begin(), paths.end(),
              [](const std::string& a, const std::string& b) { return nodeNumber(a) < nodeNumber(b); });
    return paths;
}
