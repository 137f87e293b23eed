// OscResolver: see oscResolver.h.
// Layer: the tracker's OSC output and control input (src/osc/).
#include "oscResolver.h"

#include <ares.h>
#include <netdb.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
constexpr int queryMilliseconds = 2000;
constexpr int queryTries = 2;

// Copies the bytes, so an address stays usable after the list it came from is freed; resolve()
// frees that list even before it calls `done`.
OscAddress addressOf(const sockaddr* address, socklen_t length) {
    OscAddress result;
    std::memcpy(&result.storage, address, std::min<size_t>(length, sizeof result.storage));
    result.length = length;
    return result;
}
} // namespace

// Owns the c-ares handle. It stays null until ares_init_options fills it, so an early return from
// openChannel() destroys only what was really made.
struct OscResolver::Channel {
    ares_channel channel = nullptr;
    ~Channel() {
        if (channel != nullptr) ares_destroy(channel);
    }
};

OscResolver::OscResolver(std::string nameServers) : nameServers_(std::move(nameServers)) {}

// The reset has to happen here, not in the members' own destruction: ares_destroy calls back into
// onAnswer and onSocketState, which use pending_, sockets_ and epoll_, and those members are
// declared after channel_ and so would be gone before it.
OscResolver::~OscResolver() {
    // Destroying the channel answers every open query with ARES_EDESTRUCTION.
    channel_.reset();
}

// Runs at the first host name, not at construction, so numeric hosts alone cost no channel.
// channel_ is set last: after a failure it is still null, and the next name tries again from the
// start.
ofResult<void> OscResolver::openChannel() {
    if (channel_) return {};
    auto channel = std::make_unique<Channel>();
    ares_options options{};
    options.sock_state_cb = onSocketState;
    options.sock_state_cb_data = this;
    options.timeout = queryMilliseconds;
    options.tries = queryTries;
    // c-ares reads only the options whose bits are set in this mask; ARES_OPT_TIMEOUTMS also makes
    // it take `timeout` as milliseconds.
    int status =
        ares_init_options(&channel->channel, &options, ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
    if (status == ARES_SUCCESS && !nameServers_.empty())
        status = ares_set_servers_ports_csv(channel->channel, nameServers_.c_str());
    if (status != ARES_SUCCESS) return ofError{std::string("cannot start the resolver: ") + ares_strerror(status)};
    epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_.isValid()) return ofError::fromCode("cannot start the resolver", -errno);
    channel_ = std::move(channel);
    return {};
}

void OscResolver::resolve(const std::string& host, int port, Done done) {
    // Fixing the socket type gives one entry per address instead of one for each socket type.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* numeric = nullptr;
    // A numeric host never asks anyone: getaddrinfo answers at once.
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &numeric) == 0) {
        std::vector<OscAddress> addresses;
        for (const addrinfo* a = numeric; a != nullptr; a = a->ai_next)
            addresses.push_back(addressOf(a->ai_addr, a->ai_addrlen));
        freeaddrinfo(numeric);
        done(addresses);
        return;
    }
    if (const ofResult<void> opened = openChannel(); !opened) {
        done(opened.error());
        return;
    }
    ares_addrinfo_hints query{};
    query.ai_family = AF_UNSPEC;
    query.ai_socktype = SOCK_DGRAM;
    query.ai_protocol = IPPROTO_UDP;
    query.ai_flags = ARES_AI_NUMERICSERV;
    // Counted before the call, because c-ares may call onAnswer before ares_getaddrinfo returns,
    // and onAnswer takes the count back.
    pending_++;
    ares_getaddrinfo(channel_->channel, host.c_str(), std::to_string(port).c_str(), &query, onAnswer,
                     new Query{this, std::move(done)});
}

// Takes back the Query that resolve() allocated, so it is freed on every path. On destruction
// `done` is not called, so a caller cannot count on hearing back.
void OscResolver::onAnswer(void* query, int status, int, ares_addrinfo* result) {
    const std::unique_ptr<Query> finished(static_cast<Query*>(query));
    OscResolver& owner = *finished->owner;
    owner.pending_--;
    if (status == ARES_EDESTRUCTION) return; // the resolver is going away
    if (status != ARES_SUCCESS || result == nullptr) {
        finished->done(ofError{std::string("cannot resolve the host: ") + ares_strerror(status)});
    } else {
        std::vector<OscAddress> addresses;
        for (const ares_addrinfo_node* node = result->nodes; node != nullptr; node = node->ai_next)
            addresses.push_back(addressOf(node->ai_addr, node->ai_addrlen));
        finished->done(addresses);
    }
    if (result != nullptr) ares_freeaddrinfo(result);
}

// Keeps epoll in step with c-ares. sockets_ tells whether a descriptor is new: EPOLL_CTL_ADD fails
// on one already watched, EPOLL_CTL_MOD on one that is not. Neither readable nor writable means
// c-ares is done with it; forgetting it lets a later socket with the same number be added afresh.
void OscResolver::onSocketState(void* self, int fd, int readable, int writable) {
    auto& owner = *static_cast<OscResolver*>(self);
    auto known = std::find(owner.sockets_.begin(), owner.sockets_.end(), fd);
    epoll_event event{};
    event.events = (readable ? EPOLLIN : 0u) | (writable ? EPOLLOUT : 0u);
    event.data.fd = fd;
    if (!readable && !writable) {
        epoll_ctl(owner.epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        if (known != owner.sockets_.end()) owner.sockets_.erase(known);
    } else if (known == owner.sockets_.end()) {
        epoll_ctl(owner.epoll_.get(), EPOLL_CTL_ADD, fd, &event);
        owner.sockets_.push_back(fd);
    } else {
        epoll_ctl(owner.epoll_.get(), EPOLL_CTL_MOD, fd, &event);
    }
}

void OscResolver::process() {
    if (!busy()) return;
    epoll_event events[8];
    const int ready = epoll_wait(epoll_.get(), events, 8, 0);
    for (int i = 0; i < ready; i++) {
        const int fd = events[i].data.fd;
        // Errors and hang-ups count as readable, so that c-ares reads the socket and meets the
        // error itself.
        ares_process_fd(channel_->channel, events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP) ? fd : ARES_SOCKET_BAD,
                        events[i].events & EPOLLOUT ? fd : ARES_SOCKET_BAD);
    }
    // Timeouts: c-ares resends or gives up on what is due.
    if (busy()) ares_process_fd(channel_->channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
}

bool OscResolver::nextWakeUp(ofWakeUp& wakeUp) const {
    if (!busy()) return true;
    wakeUp.fd = epoll_.get();
    // An hour is the upper bound handed to ares_timeout; a query due sooner shortens it. With 1 s
    // and 500000 us left, the wake-up is due 1.5 s from now.
    timeval longest{3600, 0}, left{};
    if (const timeval* due = ares_timeout(channel_->channel, &longest, &left))
        wakeUp.dueSeconds = ofSteadySeconds() + due->tv_sec + due->tv_usec * 1e-6;
    return true;
}
