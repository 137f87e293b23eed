// OscControlInput: see oscControlInput.h.
// Layer: the tracker's OSC output and control input (src/osc/).
#include "oscControlInput.h"

#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "oscDestination.h"
#include "ofLog.h"
#include "trackerLimits.h"
#include "trackerOrientation.h"

namespace {
constexpr size_t datagramBytes = 1536; // longer ones are cut, then ignored
constexpr int batch = 16;
constexpr int maxBundleDepth = 4;

struct MessageFree {
    void operator()(lo_message message) const { lo_message_free(message); }
};

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// A numeric argument as a double, or nothing for any other type. liblo's
// arguments are 4-byte aligned while lo_arg asks for 8: values are copied out
// as bytes (a copy from a typed lo_arg pointer is checked for its alignment).
std::optional<double> numberOf(char type, const void* argument) {
    switch (type) {
    case LO_INT32: {
        std::int32_t value;
        std::memcpy(&value, argument, sizeof value);
        return value;
    }
    case LO_INT64: {
        std::int64_t value;
        std::memcpy(&value, argument, sizeof value);
        return static_cast<double>(value);
    }
    case LO_FLOAT: {
        float value;
        std::memcpy(&value, argument, sizeof value);
        return value;
    }
    case LO_DOUBLE: {
        double value;
        std::memcpy(&value, argument, sizeof value);
        return value;
    }
    default: return std::nullopt;
    }
}

std::optional<std::size_t> indexOf(const std::array<const char*, 4>& names, const char* text) {
    for (std::size_t i = 0; i < names.size(); i++)
        if (std::strcmp(names[i], text) == 0) return i;
    return std::nullopt;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

struct Rule {
    const char* path;
    ControlCommand::Kind kind;
    int count;
    bool whole; // rounded to whole numbers
    std::array<double, 3> low, high;
    const char* ranges;
    // Set for a message that takes one of these names (an OSC string), its
    // index the command's value.
    const std::array<const char*, 4>* names = nullptr;
};

const Rule rules[] = {
    {"/colortracker/set/target",
     ControlCommand::Kind::target,
     3,
     true,
     {0, 0, 0},
     {trackerHueLimit, trackerByteLimit, trackerByteLimit},
     "hue 0-180, saturation 0-255, brightness 0-255"},
    {"/colortracker/set/widths",
     ControlCommand::Kind::widths,
     3,
     true,
     {0, 0, 0},
     {trackerHueLimit, trackerWidthLimit, trackerWidthLimit},
     "hue 0-180, saturation 0-100, brightness 0-100"},
    {"/colortracker/set/view", ControlCommand::Kind::view, 1, true, {1, 0, 0}, {4, 0, 0}, "a view 1-4"},
    {"/colortracker/pick", ControlCommand::Kind::pick, 2, false, {0, 0, 0}, {1, 1, 0}, "x and y 0-1"},
    {"/colortracker/set/huewrap", ControlCommand::Kind::hueWrap, 1, true, {0, 0, 0}, {1, 0, 0}, "0 or 1"},
    {"/colortracker/set/orientation", ControlCommand::Kind::orientation, 1, true, {0, 0, 0}, {3, 0, 0},
     trackerOrientationChoices, &trackerOrientationNames},
    {"/colortracker/keep", ControlCommand::Kind::keep, 0, true, {0, 0, 0}, {0, 0, 0}, "no arguments"},
};

// One OSC message: a command, or the reason it is ignored.
void decodeMessage(unsigned char* data, size_t size, ControlDatagram& result) {
    int error = 0;
    const std::unique_ptr<std::remove_pointer_t<lo_message>, MessageFree> message(
        lo_message_deserialise(data, size, &error));
    if (!message) {
        result.ignored.push_back("a datagram of " + std::to_string(size) + " bytes that is no OSC message");
        return;
    }
    // A message that deserialised starts with its path, checked and ended.
    const std::string path(reinterpret_cast<const char*>(data));
    const Rule* rule = nullptr;
    for (const Rule& candidate : rules)
        if (path == candidate.path) rule = &candidate;
    if (rule == nullptr) {
        result.ignored.push_back(path + ": unknown address");
        return;
    }
    const int count = lo_message_get_argc(message.get());
    const char* types = lo_message_get_types(message.get());
    lo_arg** arguments = lo_message_get_argv(message.get());
    const std::string wanted = std::string(path) + " takes " + rule->ranges;
    if (count != rule->count) {
        result.ignored.push_back(wanted + ", not " + std::to_string(count) + " argument" + (count == 1 ? "" : "s"));
        return;
    }
    ControlCommand command;
    command.kind = rule->kind;
    for (int i = 0; i < count && rule->names != nullptr; i++) {
        // The text is not repeated in the log: it came from anyone.
        const std::optional<std::size_t> index =
            types[i] == LO_STRING ? indexOf(*rule->names, reinterpret_cast<const char*>(arguments[i])) : std::nullopt;
        if (!index) {
            result.ignored.push_back(wanted + "; argument " + std::to_string(i + 1) + " is not one of them");
            return;
        }
        command.values[i] = static_cast<double>(*index);
    }
    for (int i = 0; i < count && rule->names == nullptr; i++) {
        const std::optional<double> value = numberOf(types[i], arguments[i]);
        if (!value) {
            result.ignored.push_back(wanted + "; argument " + std::to_string(i + 1) + " is of type '" + types[i] + "'");
            return;
        }
        const double taken = rule->whole ? std::round(*value) : *value;
        // NaN fails both comparisons' negation: it is out of range too.
        if (!(taken >= rule->low[i] && taken <= rule->high[i])) {
            result.ignored.push_back(wanted + "; argument " + std::to_string(i + 1) + " is " + number(*value));
            return;
        }
        command.values[i] = taken;
    }
    result.commands.push_back(command);
}

void decodeElement(unsigned char* data, size_t size, int depth, ControlDatagram& result) {
    static const char bundleTag[] = "#bundle"; // with its NUL: 8 bytes
    if (size < 16 || std::memcmp(data, bundleTag, sizeof bundleTag) != 0) {
        decodeMessage(data, size, result);
        return;
    }
    if (depth >= maxBundleDepth) {
        result.ignored.push_back("a bundle nested more than " + std::to_string(maxBundleDepth) + " deep");
        return;
    }
    // After the tag and the time tag (taken as "now"): elements, each a
    // 4-byte big-endian length, a multiple of 4, then the element.
    size_t at = 16;
    while (at < size) {
        const size_t length = size - at >= 4 ? bigEndian32(data + at) : 0;
        if (length == 0 || length % 4 != 0 || length > size - at - 4) {
            result.ignored.push_back("a bundle whose element lengths do not add up");
            return;
        }
        decodeElement(data + at + 4, length, depth + 1, result);
        at += 4 + length;
    }
}

// The socket address of a numeric IPv4 or IPv6 host, or nothing for any other text.
std::optional<ListenAddress::Host> numericHost(const std::string& text, int port) {
    ListenAddress::Host host{text};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&host.socketAddress);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&host.socketAddress);
    if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        host.length = sizeof *v4;
    } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        host.length = sizeof *v6;
    } else {
        return std::nullopt;
    }
    return host;
}

// A bound non-blocking UDP socket, or -errno.
int boundSocket(const ListenAddress::Host& host) {
    const int fd = socket(host.socketAddress.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return -errno;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&host.socketAddress), host.length) != 0) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    return fd;
}
} // namespace

void decodeControlDatagram(unsigned char* data, size_t size, ControlDatagram& result) {
    decodeElement(data, size, 0, result);
}

ofResult<ListenAddress> parseListenAddress(const std::string& text) {
    ListenAddress address;
    const ofResult<OscEndpoint> endpoint = parseOscEndpoint(text);
    if (!endpoint) return endpoint.error();
    address.port = endpoint->port;
    if (text.find(':') == std::string::npos || endpoint->host == "localhost") {
        for (const char* loopback : {"127.0.0.1", "::1"}) address.hosts.push_back(*numericHost(loopback, address.port));
        return address;
    }
    std::optional<ListenAddress::Host> host = numericHost(endpoint->host, address.port);
    if (!host) return ofError{"the host is not a numeric address (0.0.0.0 or [::] listens on every interface)"};
    address.hosts.push_back(std::move(*host));
    return address;
}

std::string listenProblem(const std::string& address) {
    if (address.empty()) return {};
    const ofResult<ListenAddress> listen = parseListenAddress(address);
    if (listen) return {};
    return "cannot use \"" + address + "\": " + listen.error().reason +
           "; the accepted forms are PORT, HOST:PORT or [IPV6]:PORT with a port from 1 to 65535";
}

OscControlInput::OscControlInput(Clock clock) : clock_(std::move(clock)) {}

OscControlInput::~OscControlInput() { close(); }

void OscControlInput::close() {
    if (isOpen()) ofRemoveLoopWaitSource(this);
    for (int fd : sockets_) ::close(fd);
    sockets_.clear();
    if (epoll_ >= 0) ::close(epoll_);
    epoll_ = -1;
    description_.clear();
}

ofResult<void> OscControlInput::open(const std::string& listen) {
    close();
    if (listen.empty()) return {};
    const ofResult<ListenAddress> address = parseListenAddress(listen);
    ofResult<void> result;
    if (!address) {
        result = address.error();
    } else {
        for (size_t i = 0; i < address->hosts.size(); i++) {
            const ListenAddress::Host& host = address->hosts[i];
            const int fd = boundSocket(host);
            if (fd >= 0) {
                sockets_.push_back(fd);
                description_ +=
                    (description_.empty() ? "" : ", ") + host.text + " port " + std::to_string(address->port);
            } else if (i == 0) {
                result =
                    ofError::fromCode("cannot listen on " + host.text + " port " + std::to_string(address->port), fd);
                break;
            }
        }
    }
    if (result) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        for (int fd : sockets_) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = fd;
            if (epoll_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
                result = ofError::fromCode("cannot watch the sockets", -errno);
                break;
            }
        }
    }
    if (!result) {
        close();
        ofLogf(OF_LOG_ERROR,
               "OSC: cannot take control messages on \"%s\": %s; the accepted forms are PORT, "
               "HOST:PORT or [IPV6]:PORT with a numeric host and a port from 1 to 65535",
               listen.c_str(), result.error().reason.c_str());
        return result;
    }
    buffers_.resize(batch * datagramBytes);
    ofAddLoopWaitSource(this);
    ofLogf(OF_LOG_WARNING, "OSC: taking control messages on %s; anyone who can reach it can change the target",
           description_.c_str());
    return result;
}

bool OscControlInput::nextWakeUp(ofWakeUp& wakeUp) const {
    wakeUp.fd = epoll_;
    return true;
}

const std::vector<ControlCommand>& OscControlInput::poll() {
    datagram_.commands.clear();
    datagram_.ignored.clear();
    if (!isOpen()) return datagram_.commands;
    int budget = maxDatagramsPerPass;
    for (int fd : sockets_) readSocket(fd, budget);
    for (const std::string& reason : datagram_.ignored) noteIgnored(reason);
    if (windowOpen_) summarize(clock_());
    return datagram_.commands;
}

void OscControlInput::readSocket(int fd, int& budget) {
    mmsghdr headers[batch];
    iovec vectors[batch];
    while (budget > 0) {
        const int wanted = std::min(budget, batch);
        for (int i = 0; i < wanted; i++) {
            vectors[i] = {buffers_.data() + i * datagramBytes, datagramBytes};
            headers[i] = {};
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int received = recvmmsg(fd, headers, static_cast<unsigned>(wanted), MSG_DONTWAIT, nullptr);
        if (received <= 0) return; // EAGAIN: nothing more; errors of ICMP kinds are no input
        budget -= received;
        for (int i = 0; i < received; i++) {
            if (headers[i].msg_hdr.msg_flags & MSG_TRUNC) {
                datagram_.ignored.push_back("a datagram longer than " + std::to_string(datagramBytes) + " bytes");
                continue;
            }
            decodeControlDatagram(buffers_.data() + i * datagramBytes, headers[i].msg_len, datagram_);
        }
        if (received < wanted) return;
    }
}

void OscControlInput::noteIgnored(const std::string& reason) {
    const double now = clock_();
    summarize(now);
    if (!windowOpen_) {
        ofLogf(OF_LOG_WARNING, "OSC: ignored a control message: %s", reason.c_str());
        windowOpen_ = true;
        windowStart_ = now;
        ignoredInWindow_ = 0;
        return;
    }
    ignoredInWindow_++;
    lastIgnored_ = reason;
}

void OscControlInput::summarize(double now) {
    if (!windowOpen_ || now - windowStart_ < summarySeconds) return;
    if (ignoredInWindow_ == 0) {
        windowOpen_ = false;
        return;
    }
    ofLogf(OF_LOG_WARNING, "OSC: ignored %ld more control messages in %.0f s; the last: %s", ignoredInWindow_,
           now - windowStart_, lastIgnored_.c_str());
    windowStart_ = now;
    ignoredInWindow_ = 0;
}
