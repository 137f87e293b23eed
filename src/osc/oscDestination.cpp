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

namespace {
std::string numericAddress(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + " port " + service;
}
} // namespace

int OscDestination::connectTo(size_t index) {
    fd_.reset();
    const OscAddress& target = addresses_[index];
    ofUniqueFd fd(socket(target.storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP));
    if (!fd.isValid()) return -errno;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target.storage), target.length) != 0) return -errno;
    fd_ = std::move(fd);
    current_ = index;
    address_ = numericAddress(reinterpret_cast<const sockaddr*>(&target.storage), target.length);
    return 0;
}

ofResult<void> OscDestination::connect(std::vector<OscAddress> addresses) {
    addresses_ = std::move(addresses);
    int error = -EADDRNOTAVAIL;
    for (size_t i = 0; i < addresses_.size() && !fd_.isValid(); i++) error = connectTo(i);
    if (!fd_.isValid()) return ofError::fromCode("cannot open a socket to it", error);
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
    if (!fd_.isValid()) return -ENOTCONN;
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
        const int went = sendmmsg(fd_.get(), messages, batch, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (went < 0) return -errno;
        sent += static_cast<unsigned>(went);
    }
    return 0;
}
