// ofV4l2Grabber: device list, opening, streaming, unplug and return, and the
// camera controls with their stored values (see ofV4l2Grabber.h).
#include "ofV4l2Grabber.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <utility>

#include "ofLog.h"

namespace {
const char* const listRule = "-------------------------------------";
const int openFlags = O_RDWR | O_NONBLOCK | O_CLOEXEC;
const unsigned requestedBufferCount = 4;
const auto rescanInterval = std::chrono::seconds(1);
// Drivers end their input, format and menu lists with EINVAL; one that never
// does is read this far.
const std::uint32_t listLimit = 256;

// Formats in order of preference: no conversion, cheap conversion, decoding.
const std::uint32_t preferredFormats[] = {V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG,
                                          V4L2_PIX_FMT_JPEG};

// Drivers fill these fixed arrays, not always with a terminating NUL.
template <std::size_t N> std::string fieldText(const __u8 (&field)[N]) {
    const char* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, N));
}

// The record for QUERYBUF, QBUF and DQBUF on the memory-mapped capture queue.
v4l2_buffer captureBuffer(std::uint32_t index = 0) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = index;
    return buffer;
}

std::string failedStep(const std::string& step) { return step + ": " + std::strerror(errno); }

bool containsAuto(const std::string& name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.find("auto") != std::string::npos;
}

// Controls that switch an automatic mode on or off; they are applied before
// the manual values they govern (exposure before exposure time and so on).
bool isAutoMode(const ofCameraControl& control) {
    if (control.type != ofCameraControl::Type::Boolean && control.type != ofCameraControl::Type::Menu) return false;
    switch (control.id) {
    case V4L2_CID_EXPOSURE_AUTO:
    case V4L2_CID_AUTO_WHITE_BALANCE:
    case V4L2_CID_FOCUS_AUTO:
    case V4L2_CID_AUTOGAIN:
    case V4L2_CID_HUE_AUTO:
    case V4L2_CID_AUTOBRIGHTNESS:
        return true;
    default:
        return containsAuto(control.name);
    }
}

bool isStorable(const ofCameraControl& control) {
    return control.type != ofCameraControl::Type::Button && !control.disabled && !control.readOnly &&
           !control.writeOnly;
}

bool isValidValue(const ofCameraControl& control, std::int32_t value) {
    if (value < control.minimum || value > control.maximum) return false;
    if (control.type != ofCameraControl::Type::Menu) return true;
    return std::any_of(control.menuItems.begin(), control.menuItems.end(),
                       [value](const auto& item) { return item.first == value; });
}

// Stored settings: one "name=value" line per control, names escaped like the
// preferences file so that any name survives.
std::string serialiseSettings(const std::vector<ofCameraControl>& controls) {
    std::string text;
    for (const ofCameraControl& control : controls)
        if (isStorable(control))
            text += ofPreferences::escape(control.name) + "=" + std::to_string(control.value) + "\n";
    return text;
}
} // namespace

ofV4l2Grabber::ofV4l2Grabber(std::string devicePath_, ofPreferences preferences_,
                             std::shared_ptr<ofV4l2DeviceIo> io_)
    : devicePath(std::move(devicePath_)), io(std::move(io_)), preferences(std::move(preferences_)) {}

ofV4l2Grabber::~ofV4l2Grabber() { close(); }

// ---------------------------------------------------------------- start

ofV4l2Grabber::NodeInfo ofV4l2Grabber::probeNode(const std::string& path) {
    NodeInfo info;
    info.card = path; // until the camera names itself
    int node = io->open(path, openFlags);
    if (node < 0) return info;
    v4l2_capability capability{};
    if (io->ioctl(node, VIDIOC_QUERYCAP, &capability) == 0) {
        info.card = fieldText(capability.card);
        info.bus = fieldText(capability.bus_info);
        // A UVC camera's metadata node shares `capabilities` with the real one;
        // only device_caps tells them apart.
        std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                                : capability.capabilities;
        info.canCapture = (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
    }
    if (info.canCapture) {
        v4l2_input input{};
        for (input.index = 0; input.index < listLimit && io->ioctl(node, VIDIOC_ENUMINPUT, &input) == 0;
             ++input.index)
            info.inputNames.push_back(fieldText(input.name));
        info.inputListEndless = input.index == listLimit;
        // A driver without input enumeration still has its one input.
        if (info.inputNames.empty()) info.inputNames.push_back("default");
    }
    io->close(node);
    return info;
}

bool ofV4l2Grabber::initGrabber(int width, int height) {
    close();
    if (width <= 0 || height <= 0) {
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: cannot capture frames of %i x %i", width, height);
        state = State::Failed;
        return false;
    }
    requestedWidth = width;
    requestedHeight = height;
    pixels.assign(static_cast<std::size_t>(width) * height * 3, 0);

    std::vector<std::string> nodes = io->listNodes();
    if (!devicePath.empty() && std::find(nodes.begin(), nodes.end(), devicePath) == nodes.end())
        nodes.push_back(devicePath);

    std::vector<Input> candidates;
    std::printf("%s\n", listRule);
    int number = 0;
    for (const std::string& path : nodes) {
        NodeInfo info = probeNode(path);
        if (!info.canCapture) {
            std::printf("(unavailable) device[%i] %s\n", number++, info.card.c_str());
            continue;
        }
        if (info.inputListEndless)
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: the input list does not end; the first %u are used",
                   path.c_str(), listLimit);
        for (std::uint32_t index = 0; index < info.inputNames.size(); ++index) {
            std::printf("device[%i] %s - %s\n", number++, info.card.c_str(), info.inputNames[index].c_str());
            if (devicePath.empty() || path == devicePath)
                candidates.push_back(Input{path, info.card, info.bus, index, info.inputNames[index]});
        }
    }
    std::printf("%s\n", listRule);
    std::fflush(stdout);

    if (nodes.empty()) {
        ofLog(OF_LOG_ERROR, "error: No catpure devices found");
        reportNoInputOpened();
        return false;
    }
    if (candidates.empty()) {
        ofLog(OF_LOG_ERROR, "error: creating a channel.  Check if you have any qt capable cameras attached");
        ofLog(OF_LOG_ERROR, "error: unable to initialize the seq grabber");
        state = State::Failed;
        return false;
    }
    for (const Input& candidate : candidates) {
        std::string failure;
        std::vector<std::string> problems;
        if (!openInput(candidate, failure, problems)) {
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s input %u (%s): %s", candidate.path.c_str(), candidate.index,
                   candidate.name.c_str(), failure.c_str());
            ofLog(OF_LOG_WARNING, "unable to open device, trying next device");
            continue;
        }
        if (!problems.empty()) {
            std::string joined;
            for (const std::string& problem : problems) joined += (joined.empty() ? "" : "; ") + problem;
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: %s", candidate.path.c_str(), joined.c_str());
            ofLog(OF_LOG_WARNING, "device opened with some paramater errors - should be fine though!");
        }
        camera = candidate;
        state = State::Capturing;
        applyStoredSettings(true);
        return true;
    }
    reportNoInputOpened();
    return false;
}

void ofV4l2Grabber::reportNoInputOpened() {
    ofLog(OF_LOG_ERROR, "***** ofV4l2Grabber error *****");
    // The rule is followed by an empty line.
    ofLog(OF_LOG_ERROR, std::string(listRule) + "\n");
    state = State::Failed;
}

bool ofV4l2Grabber::openInput(const Input& input, std::string& failure, std::vector<std::string>& problems) {
    fd = io->open(input.path, openFlags);
    if (fd < 0) {
        failure = failedStep("open");
        return false;
    }
    auto fail = [&](const std::string& step) {
        failure = failedStep(step);
        releaseDevice(false);
        return false;
    };

    int inputIndex = static_cast<int>(input.index);
    if (io->ioctl(fd, VIDIOC_S_INPUT, &inputIndex) != 0) {
        // A driver without input selection has only the one input.
        if (errno != ENOTTY || input.index != 0) return fail("select input");
        problems.push_back(failedStep("select input"));
    }

    std::vector<std::uint32_t> offered;
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (description.index = 0; description.index < listLimit && io->ioctl(fd, VIDIOC_ENUM_FMT, &description) == 0;
         ++description.index)
        offered.push_back(description.pixelformat);
    if (description.index == listLimit) problems.push_back("the format list does not end");
    std::uint32_t chosen = 0;
    for (std::uint32_t format : preferredFormats) {
        if (std::find(offered.begin(), offered.end(), format) != offered.end()) {
            chosen = format;
            break;
        }
    }
    if (chosen == 0) {
        errno = offered.empty() ? errno : EINVAL;
        return fail("no RGB24, YUYV or MJPEG format");
    }

    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(requestedWidth);
    format.fmt.pix.height = static_cast<std::uint32_t>(requestedHeight);
    format.fmt.pix.pixelformat = chosen;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (io->ioctl(fd, VIDIOC_S_FMT, &format) != 0) return fail("set format");
    // The camera may have picked another size (or format): use what it chose.
    const v4l2_pix_format& chosenFormat = format.fmt.pix;
    if (!converter.configure(chosenFormat.pixelformat, static_cast<int>(chosenFormat.width),
                             static_cast<int>(chosenFormat.height), chosenFormat.bytesperline, requestedWidth,
                             requestedHeight)) {
        errno = EINVAL;
        return fail("unusable format " + std::to_string(chosenFormat.width) + "x" +
                    std::to_string(chosenFormat.height));
    }

    v4l2_requestbuffers request{};
    request.count = requestedBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (io->ioctl(fd, VIDIOC_REQBUFS, &request) != 0) return fail("request buffers");
    if (request.count == 0) {
        errno = ENOMEM;
        return fail("request buffers");
    }
    if (request.count < requestedBufferCount)
        problems.push_back("only " + std::to_string(request.count) + " capture buffers");
    buffers.reserve(request.count);
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer = captureBuffer(index);
        if (io->ioctl(fd, VIDIOC_QUERYBUF, &buffer) != 0) return fail("query buffer");
        void* start = io->mmap(fd, buffer.length, static_cast<off_t>(buffer.m.offset));
        if (start == MAP_FAILED) return fail("map buffer");
        buffers.push_back(MappedBuffer{start, buffer.length});
    }
    dequeued.clear();
    dequeued.reserve(buffers.size());
    if (!queueAllBuffers()) return fail("queue buffer");
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io->ioctl(fd, VIDIOC_STREAMON, &type) != 0) return fail("start streaming");
    streaming = true;
    paused = false;
    dequeueErrorReported = false;
    badFrameReported = false;
    return true;
}

bool ofV4l2Grabber::queueAllBuffers() {
    for (std::uint32_t index = 0; index < buffers.size(); ++index) {
        v4l2_buffer buffer = captureBuffer(index);
        if (io->ioctl(fd, VIDIOC_QBUF, &buffer) != 0) return false;
    }
    return true;
}

// Gives everything back: streaming, mappings, the driver's buffers, the fd.
// After an unplug the device answers nothing, so only local resources go.
void ofV4l2Grabber::releaseDevice(bool deviceGone) {
    if (fd < 0) return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (streaming && !deviceGone) io->ioctl(fd, VIDIOC_STREAMOFF, &type);
    streaming = false;
    for (const MappedBuffer& buffer : buffers) io->munmap(buffer.start, buffer.length);
    if (!buffers.empty() && !deviceGone) {
        v4l2_requestbuffers release{};
        release.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        release.memory = V4L2_MEMORY_MMAP;
        io->ioctl(fd, VIDIOC_REQBUFS, &release);
    }
    buffers.clear();
    dequeued.clear();
    io->close(fd);
    fd = -1;
    paused = false;
}

void ofV4l2Grabber::close() {
    releaseDevice(false);
    state = State::Idle;
    hasFrame = false;
    frameNew = false;
}

// ---------------------------------------------------------------- frames

void ofV4l2Grabber::update() {
    frameNew = false;
    if (state == State::Capturing && !paused) {
        takeFrames();
    } else if (state == State::Unplugged) {
        lookForReturningCamera();
    }
}

void ofV4l2Grabber::takeFrames() {
    pollfd event{fd, POLLIN, 0};
    int ready = io->poll(&event, 1, 0);
    if (ready > 0 && (event.revents & (POLLERR | POLLHUP | POLLNVAL))) {
        handleUnplug("the device hung up");
        return;
    }
    if (ready <= 0) return;

    // Drain every completed buffer; holding them until the end, and asking
    // no more often than there are buffers, bounds the loop however fast the
    // camera (or a broken driver) answers.
    dequeued.clear();
    for (std::size_t attempt = 0; attempt < buffers.size(); ++attempt) {
        v4l2_buffer buffer = captureBuffer();
        if (io->ioctl(fd, VIDIOC_DQBUF, &buffer) != 0) {
            if (errno == ENODEV) {
                handleUnplug(failedStep("dequeue buffer"));
                return;
            }
            if (errno != EAGAIN && !dequeueErrorReported) {
                ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", failedStep("dequeue buffer").c_str());
                dequeueErrorReported = true;
            }
            break;
        }
        if (buffer.index < buffers.size()) {
            dequeued.push_back(buffer);
        } else if (!dequeueErrorReported) {
            ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: dequeue buffer: the driver gave buffer %u of %zu", buffer.index,
                   buffers.size());
            dequeueErrorReported = true;
        }
    }

    // Newest first: the first one that reads cleanly is the frame.
    for (auto buffer = dequeued.rbegin(); buffer != dequeued.rend() && !frameNew; ++buffer) {
        const MappedBuffer& mapped = buffers[buffer->index];
        std::size_t used = std::min<std::size_t>(buffer->bytesused, mapped.length);
        frameNew = !(buffer->flags & V4L2_BUF_FLAG_ERROR) &&
                   converter.convert(static_cast<const unsigned char*>(mapped.start), used, pixels.data());
        if (!frameNew) reportBadFrame(*buffer, used);
    }
    if (frameNew) {
        hasFrame = true;
        dequeueErrorReported = false;
        badFrameReported = false;
    }
    for (const v4l2_buffer& buffer : dequeued) {
        // An unplug releases everything, `dequeued` included.
        if (!requeue(buffer) && state != State::Capturing) return;
    }
}

// One line for the first bad frame of a run; the run ends with a good frame.
void ofV4l2Grabber::reportBadFrame(const v4l2_buffer& buffer, std::size_t used) {
    if (badFrameReported) return;
    badFrameReported = true;
    std::string reason = "it does not decode";
    if (buffer.flags & V4L2_BUF_FLAG_ERROR) {
        reason = "the driver marked it as corrupt";
    } else if (used < converter.frameBytes()) {
        reason = "only " + std::to_string(used) + " of its " + std::to_string(converter.frameBytes()) + " bytes came";
    }
    ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: a frame from %s was dropped: %s", camera.card.c_str(), reason.c_str());
}

bool ofV4l2Grabber::requeue(const v4l2_buffer& done) {
    v4l2_buffer buffer = captureBuffer(done.index);
    if (io->ioctl(fd, VIDIOC_QBUF, &buffer) == 0) return true;
    reportStreamingError("queue buffer");
    return false;
}

void ofV4l2Grabber::reportStreamingError(const std::string& step) {
    if (errno == ENODEV) {
        handleUnplug(failedStep(step));
    } else {
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: %s", failedStep(step).c_str());
    }
}

void ofV4l2Grabber::handleUnplug(const std::string& reason) {
    ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: camera %s (%s) on %s is gone (%s); waiting for it to come back",
           camera.card.c_str(), camera.bus.c_str(), camera.path.c_str(), reason.c_str());
    releaseDevice(true);
    state = State::Unplugged;
    lastScan = io->now();
}

void ofV4l2Grabber::lookForReturningCamera() {
    auto now = io->now();
    if (now - lastScan < rescanInterval) return;
    lastScan = now;
    for (const std::string& path : io->listNodes()) {
        NodeInfo info = probeNode(path);
        // Another camera plugged into the same port is not this one: its
        // settings are kept under its own name.
        bool same = info.card == camera.card && (camera.bus.empty() || info.bus == camera.bus);
        if (!info.canCapture || !same) continue;
        // The camera may come back under another node number.
        Input returning = camera;
        returning.path = path;
        std::string failure;
        std::vector<std::string> problems;
        if (!openInput(returning, failure, problems)) continue; // tried again at the next scan
        camera = returning;
        state = State::Capturing;
        applyStoredSettings(false);
        ofLogf(OF_LOG_WARNING, "camera %s (%s) is back, capture resumed", camera.card.c_str(), camera.bus.c_str());
        return;
    }
}

bool ofV4l2Grabber::isFrameNew() const { return frameNew; }

unsigned char* ofV4l2Grabber::getPixels() { return hasFrame ? pixels.data() : nullptr; }

int ofV4l2Grabber::getWidth() const { return requestedWidth; }

int ofV4l2Grabber::getHeight() const { return requestedHeight; }

bool ofV4l2Grabber::isCameraOpen() const { return fd >= 0; }

bool ofV4l2Grabber::pauseCapture() {
    if (fd < 0) return false;
    if (paused) return true;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io->ioctl(fd, VIDIOC_STREAMOFF, &type) != 0) {
        reportStreamingError("stop streaming");
        return false;
    }
    // STREAMOFF takes every buffer back from the driver.
    streaming = false;
    paused = true;
    frameNew = false;
    return true;
}

bool ofV4l2Grabber::resumeCapture() {
    if (fd < 0) return false;
    if (!paused) return true;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!queueAllBuffers() || io->ioctl(fd, VIDIOC_STREAMON, &type) != 0) {
        reportStreamingError("restart streaming");
        return false;
    }
    streaming = true;
    paused = false;
    return true;
}

// ---------------------------------------------------------------- controls

bool ofV4l2Grabber::readControl(std::uint32_t id, std::int32_t& value) {
    v4l2_control control{};
    control.id = id;
    if (io->ioctl(fd, VIDIOC_G_CTRL, &control) != 0) return false;
    value = control.value;
    return true;
}

std::optional<ofCameraControl> ofV4l2Grabber::describeControl(const v4l2_queryctrl& query, int* readError) {
    ofCameraControl control;
    switch (query.type) {
    case V4L2_CTRL_TYPE_INTEGER: control.type = ofCameraControl::Type::Integer; break;
    case V4L2_CTRL_TYPE_BOOLEAN: control.type = ofCameraControl::Type::Boolean; break;
    case V4L2_CTRL_TYPE_MENU:
    case V4L2_CTRL_TYPE_INTEGER_MENU: control.type = ofCameraControl::Type::Menu; break;
    case V4L2_CTRL_TYPE_BUTTON: control.type = ofCameraControl::Type::Button; break;
    default: return std::nullopt; // 64-bit, string, class headers: not offered
    }
    control.id = query.id;
    control.name = fieldText(query.name);
    control.minimum = query.minimum;
    control.maximum = query.maximum;
    control.step = query.step;
    control.defaultValue = query.default_value;
    control.value = query.default_value;
    control.disabled = query.flags & V4L2_CTRL_FLAG_DISABLED;
    control.readOnly = query.flags & (V4L2_CTRL_FLAG_READ_ONLY | V4L2_CTRL_FLAG_GRABBED);
    control.writeOnly = query.flags & V4L2_CTRL_FLAG_WRITE_ONLY;
    control.inactive = query.flags & V4L2_CTRL_FLAG_INACTIVE;
    if (control.type == ofCameraControl::Type::Menu) {
        v4l2_querymenu item{};
        item.id = query.id;
        std::int64_t last = std::min<std::int64_t>(query.maximum, std::int64_t{query.minimum} + listLimit - 1);
        if (last < query.maximum)
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: menu \"%s\" claims items %i..%i; only the first %u are read",
                   control.name.c_str(), query.minimum, query.maximum, listLimit);
        for (std::int64_t index = query.minimum; index <= last; ++index) {
            item.index = static_cast<std::uint32_t>(index);
            if (io->ioctl(fd, VIDIOC_QUERYMENU, &item) != 0) continue; // gaps are allowed
            std::string name = query.type == V4L2_CTRL_TYPE_MENU ? fieldText(item.name) : std::to_string(item.value);
            control.menuItems.emplace_back(static_cast<std::int32_t>(index), name);
        }
    }
    bool readable = control.type != ofCameraControl::Type::Button && !control.writeOnly && !control.disabled;
    if (readable && !readControl(control.id, control.value) && readError != nullptr && *readError == 0)
        *readError = errno;
    return control;
}

bool ofV4l2Grabber::queryControls(std::vector<ofCameraControl>& controls) {
    controls.clear();
    if (fd < 0) {
        errno = ENODEV;
        return false;
    }
    int readError = 0;
    v4l2_queryctrl query{};
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    std::uint32_t previousId = 0;
    while (io->ioctl(fd, VIDIOC_QUERYCTRL, &query) == 0) {
        // Each answer must name a later control than the one asked after; a
        // driver that goes back would list forever.
        if (query.id <= previousId) {
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: %s: the control list does not end; the first %zu are used",
                   camera.path.c_str(), controls.size());
            errno = EINVAL;
            break;
        }
        previousId = query.id;
        if (auto control = describeControl(query, &readError)) controls.push_back(std::move(*control));
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    // The enumeration ends with EINVAL; anything else means it broke off.
    if (errno != EINVAL) return false;
    errno = readError;
    return readError == 0;
}

std::vector<ofCameraControl> ofV4l2Grabber::listControls() {
    std::vector<ofCameraControl> controls;
    queryControls(controls);
    return controls;
}

std::optional<ofCameraControl> ofV4l2Grabber::getControl(std::uint32_t id) {
    if (fd < 0) return std::nullopt;
    v4l2_queryctrl query{};
    query.id = id;
    if (io->ioctl(fd, VIDIOC_QUERYCTRL, &query) != 0) return std::nullopt;
    return describeControl(query);
}

std::optional<std::int32_t> ofV4l2Grabber::setControl(std::uint32_t id, std::int32_t value) {
    if (fd < 0) return std::nullopt;
    v4l2_control control{};
    control.id = id;
    control.value = value;
    if (io->ioctl(fd, VIDIOC_S_CTRL, &control) != 0) {
        ofLogf(OF_LOG_ERROR, "ofV4l2Grabber: setting control 0x%x to %i: %s", id, value, std::strerror(errno));
        return std::nullopt;
    }
    std::int32_t applied = value; // buttons and write-only controls read nothing back
    readControl(id, applied);
    return applied;
}

std::string ofV4l2Grabber::getSettingsKey() const { return "ofVideoSettings-" + camera.card + "-" + camera.name; }

bool ofV4l2Grabber::storeSettings() {
    if (fd < 0) {
        ofLog(OF_LOG_ERROR, "ofV4l2Grabber: no camera open, no settings to store");
        return false;
    }
    // A value that cannot be read is not replaced by a guess: nothing is stored.
    std::vector<ofCameraControl> controls;
    if (!queryControls(controls)) {
        ofLogf(OF_LOG_ERROR, "Error getting camera settings %i", errno);
        return false;
    }
    return preferences.set(getSettingsKey(), serialiseSettings(controls));
}

bool ofV4l2Grabber::applyStoredSettings() { return applyStoredSettings(true); }

bool ofV4l2Grabber::applyStoredSettings(bool reportWhenNone) {
    if (fd < 0) return false;
    std::optional<std::string> stored = preferences.get(getSettingsKey());
    if (!stored) {
        if (reportWhenNone) ofLog(OF_LOG_WARNING, "No camera settings to load");
        return false;
    }
    // A camera that lists no controls at all (it has just gone, say) gets
    // one line, not one per stored setting.
    std::vector<ofCameraControl> controls;
    if (!queryControls(controls) && controls.empty()) {
        ofLogf(OF_LOG_ERROR, "Error applying stored settings %i", errno);
        return false;
    }
    std::vector<std::pair<const ofCameraControl*, std::int32_t>> autoModes, values;
    std::istringstream lines(*stored);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t equals = line.rfind('=');
        std::optional<std::string> name = ofPreferences::unescape(line.substr(0, equals));
        std::int32_t value = 0;
        std::istringstream number(equals == std::string::npos ? "" : line.substr(equals + 1));
        if (!name || !(number >> value) || !number.eof()) {
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: stored camera setting \"%s\" cannot be read, skipped",
                   line.c_str());
            continue;
        }
        auto control = std::find_if(controls.begin(), controls.end(),
                                    [&](const ofCameraControl& candidate) { return candidate.name == *name; });
        if (control == controls.end() || !isStorable(*control)) {
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: this camera has no setting \"%s\" any more, skipped",
                   name->c_str());
            continue;
        }
        if (!isValidValue(*control, value)) {
            ofLogf(OF_LOG_WARNING, "ofV4l2Grabber: stored value %i of \"%s\" is outside %i..%i now, skipped", value,
                   name->c_str(), control->minimum, control->maximum);
            continue;
        }
        (isAutoMode(*control) ? autoModes : values).emplace_back(&*control, value);
    }

    bool applied = true;
    auto apply = [&](const ofCameraControl& control, std::int32_t value) {
        v4l2_control setting{};
        setting.id = control.id;
        setting.value = value;
        if (io->ioctl(fd, VIDIOC_S_CTRL, &setting) != 0) {
            ofLogf(OF_LOG_ERROR, "Error applying stored settings %i", errno);
            applied = false;
        }
    };
    for (const auto& [control, value] : autoModes) apply(*control, value);
    for (const auto& [control, value] : values) {
        // A manual value that an automatic mode now governs cannot be set.
        if (!autoModes.empty()) {
            std::optional<ofCameraControl> now = getControl(control->id);
            if (!now || now->inactive) continue;
        } else if (control->inactive) {
            continue;
        }
        apply(*control, value);
    }
    return applied;
}
