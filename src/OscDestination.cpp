// OscDestination: see OscDestination.h.
// Layer: the tracker (src/).
#include "OscDestination.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {
// NI_NUMERICHOST and NI_NUMERICSERV keep getnameinfo from asking a name server, so this does not
// wait on the network.
std::string numericAddress(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (getnameinfo(address, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return "?";
    return std::string(host) + " port " + service;
}
} // namespace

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

// Drops the present socket and opens one to addresses_[index], which must exist. current_ and
// address_ change only on success; on failure fd_ stays -1 and the result is -errno.
int OscDestination::connectTo(size_t index) {
    close();
    const OscAddress& target = addresses_[index];
    const int fd = socket(target.storage.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return -errno;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.storage), target.length) != 0) {
        // Saved first because close may overwrite errno.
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
    // The error reported when the list is empty and the loop never runs.
    int error = -EADDRNOTAVAIL;
    for (size_t i = 0; i < addresses_.size() && fd_ < 0; i++) error = connectTo(i);
    if (fd_ < 0) return ofError::fromCode("cannot open a socket to it", error);
    return {};
}

// Sends on the present socket and, after a refusal, moves through the addresses in turn. Any
// result other than a refusal ends the run of refusals.
int OscDestination::send(const iovec* datagrams, unsigned count) {
    int error = sendOnce(datagrams, count);
    if (error != -ECONNREFUSED) {
        refusedInARow_ = 0;
        return error;
    }
    // Refused: the next address, if one has not refused yet in this run.
    if (++refusedInARow_ >= addresses_.size()) {
        refusedInARow_ = 0;
        // The remainder leads from the last address back to the first, so the next call starts on
        // another one.
        if (addresses_.size() > 1) connectTo((current_ + 1) % addresses_.size());
        return error;
    }
    if (const int moved = connectTo((current_ + 1) % addresses_.size()); moved != 0) return moved;
    error = sendOnce(datagrams, count);
    // A refusal straight after the move is not reported here, and refusedInARow_ keeps its count,
    // so a refusal in the next call continues the run.
    return error == -ECONNREFUSED ? 0 : error;
}

int OscDestination::sendOnce(const iovec* datagrams, unsigned count) const {
    if (fd_ < 0) return -ENOTCONN;
    constexpr unsigned maxDatagrams = 4;
    mmsghdr messages[maxDatagrams] = {};
    unsigned sent = 0;
    while (sent < count) {
        // Six datagrams would go as 4 and then 2. The headers are filled again on each turn from
        // `sent`, so after a partial send the next batch begins with the first datagram that did
        // not go.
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
