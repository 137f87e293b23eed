// OscDestination: one receiver of the tracker's OSC output, as named in
// TRACKER_OSC, and the UDP socket that reaches it.
// Layer: the tracker (src/). Depends on: POSIX sockets and name resolution.
//
// Entries are "PORT" (this machine, 127.0.0.1), "HOST:PORT" (a name or an
// IPv4 address) or "[IPV6]:PORT"; ports run from 1 to 65535. The host is
// resolved once, in connect(); afterwards a send is one send(2) on a
// connected, non-blocking socket: it never waits for the network or a name
// server, and a receiver that refuses (ICMP port unreachable) shows up as
// ECONNREFUSED on a later send.
// Dependencies: POSIX sockets and getaddrinfo. Limits: UDP only, so a
// datagram larger than the path's MTU is fragmented or dropped.
#pragma once

#include <sys/uio.h>

#include <optional>
#include <string>

struct OscEndpoint {
    std::string host;
    int port = 0;
};

// The forms an entry may take, for error messages.
extern const char* const oscEntryForms;

// The endpoint an entry names, or nothing with the reason in `reason`.
std::optional<OscEndpoint> parseOscEndpoint(const std::string& entry, std::string& reason);

class OscDestination {
public:
    // `entry` is the text the user wrote, kept for log lines.
    explicit OscDestination(std::string entry) : entry_(std::move(entry)) {}
    ~OscDestination();
    OscDestination(OscDestination&& other) noexcept;
    OscDestination& operator=(OscDestination&& other) noexcept;
    OscDestination(const OscDestination&) = delete;
    OscDestination& operator=(const OscDestination&) = delete;

    // Resolves the host and connects a UDP socket to the first of its
    // addresses that takes one. Empty on success, else the reason.
    std::string connect(const OscEndpoint& endpoint);
    // Sends each buffer as one datagram, in one call: 0 when all went, else
    // -errno of the first that did not (-EAGAIN when the socket's buffer is
    // full, -ECONNREFUSED after a refusal, -ENETUNREACH, ...).
    int send(const iovec* datagrams, unsigned count) const;

    const std::string& entry() const { return entry_; }
    // The address connected to, numerically: "127.0.0.1 port 9000".
    const std::string& address() const { return address_; }

private:
    void close();

    std::string entry_;
    std::string address_;
    int fd_ = -1;
};
