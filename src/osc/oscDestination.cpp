// OscDestination: see oscDestination.h.
// Layer: the tracker's OSC output and control input (src/osc/).
#include "oscDestination.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

const char* const oscEntryForms = "PORT, HOST:PORT or [IPV6]:PORT with a port from 1 to 65535, "
                                  "several separated by commas";

namespace {
constexpr int maxPort = 65535;

// A port is 1 to 5 decimal digits with a value of 1 to 65535; no sign, no
// spaces, no leading "0x" that strtol would take.
bool parsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= maxPort;
}

std::string numericAddress(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + " port " + service;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string endpointProblem(const std::string& entry) {
    const ofResult<OscEndpoint> endpoint = parseOscEndpoint(entry);
    if (endpoint) return {};
    return "cannot use \"" + entry + "\": " + endpoint.error().reason;
}
} // namespace

ofResult<OscEndpoint> parseOscEndpoint(const std::string& entry) {
    OscEndpoint endpoint;
    std::string portText;
    if (entry.find(':') == std::string::npos) {
        endpoint.host = "127.0.0.1";
        portText = entry;
    } else if (entry.front() == '[') {
        const size_t close = entry.find(']');
        if (close == std::string::npos || close + 1 >= entry.size() || entry[close + 1] != ':') {
            return ofError{"an IPv6 address is written in brackets, followed by a colon and the port"};
        }
        endpoint.host = entry.substr(1, close - 1);
        portText = entry.substr(close + 2);
    } else {
        const size_t colon = entry.rfind(':');
        if (entry.find(':') != colon) {
            return ofError{"an IPv6 address is written in brackets, followed by a colon and the port"};
        }
        endpoint.host = entry.substr(0, colon);
        portText = entry.substr(colon + 1);
    }
    if (endpoint.host.empty()) {
        return ofError{"the host is empty"};
    }
    if (!parsePort(portText, endpoint.port)) {
        return ofError{"the port is not a number from 1 to 65535"};
    }
    return endpoint;
}

std::vector<std::string> oscListEntries(const std::string& list) {
    std::vector<std::string> entries;
    if (list.empty()) return entries;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        entries.push_back(trimmed(list.substr(start, comma - start)));
        start = comma + 1;
    }
    return entries;
}

std::string oscListProblem(const std::string& list) {
    for (const std::string& entry : oscListEntries(list)) {
        const std::string problem = endpointProblem(entry);
        if (!problem.empty()) return problem + "; the accepted forms are " + oscEntryForms;
    }
    return {};
}

OscDestination::~OscDestination() { close(); }

OscDestination::OscDestination(OscDestination&& other) noexcept
    : entry_(std::move(other.entry_)), address_(std::move(other.address_)), addresses_(std::move(other.addresses_)),
      current_(other.current_), refusedInARow_(other.refusedInARow_), fd_(std::exchange(other.fd_, -1)) {}

OscDestination& OscDestination::operator=(OscDestination&& other) noexcept {
    if (this != &other) {
        close();
        entry_ = std::move(other.entry_);
        address_ = std::move(other.address_);
        addresses_ = std::move(other.addresses_);
        current_ = other.current_;
        refusedInARow_ = other.refusedInARow_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void OscDestination::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int OscDestination::connectTo(size_t index) {
    close();
    const OscAddress& target = addresses_[index];
    const int fd = socket(target.storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return -errno;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.storage), target.length) != 0) {
        const int error = errno;
        ::close(fd);
        return -error;
    }
    fd_ = fd;
    current_ = index;
    address_ = numericAddress(reinterpret_cast<const sockaddr*>(&target.storage), target.length);
    return 0;
}

ofResult<void> OscDestination::connect(std::vector<OscAddress> addresses) {
    addresses_ = std::move(addresses);
    int error = -EADDRNOTAVAIL;
    for (size_t i = 0; i < addresses_.size() && fd_ < 0; i++) error = connectTo(i);
    if (fd_ < 0) return ofError::fromCode("cannot open a socket to it", error);
    return {};
}

int OscDestination::send(const iovec* datagrams, unsigned count) {
    int error = sendOnce(datagrams, count);
    if (error != -ECONNREFUSED) {
        refusedInARow_ = 0;
        return error;
    }
    // Refused: the next address, if one has not refused yet in this run.
    if (++refusedInARow_ >= addresses_.size()) {
        refusedInARow_ = 0;
        if (addresses_.size() > 1) connectTo((current_ + 1) % addresses_.size());
        return error;
    }
    if (const int moved = connectTo((current_ + 1) % addresses_.size()); moved != 0) return moved;
    error = sendOnce(datagrams, count);
    return error == -ECONNREFUSED ? 0 : error;
}

int OscDestination::sendOnce(const iovec* datagrams, unsigned count) const {
    if (fd_ < 0) return -ENOTCONN;
    constexpr unsigned maxDatagrams = 4;
    mmsghdr messages[maxDatagrams] = {};
    unsigned sent = 0;
    while (sent < count) {
        const unsigned batch = std::min(count - sent, maxDatagrams);
        for (unsigned i = 0; i < batch; i++) {
            messages[i].msg_hdr.msg_iov = const_cast<iovec*>(&datagrams[sent + i]);
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // MSG_NOSIGNAL: a datagram socket raises no SIGPIPE, but a send must
        // never be able to end the program. A call that stops part way
        // loses its error: the next turn sends the rest and reports it.
        const int went = sendmmsg(fd_, messages, batch, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (went < 0) return -errno;
        sent += static_cast<unsigned>(went);
    }
    return 0;
}
