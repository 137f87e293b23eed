// OscDestination: one receiver of the tracker's OSC output, as named in
// TRACKER_OSC, and the UDP socket that reaches it.
// Layer: the tracker's OSC output and control input (src/osc/).
//
// Entries are parsed by OscAddresses. A destination is given every address of its host (a name may have several: localhost is
// ::1 and 127.0.0.1) and sends to one at a time, with one sendmmsg(2) on a
// connected, non-blocking socket: it never waits for the network. A receiver
// that refuses (ICMP port unreachable) shows up as ECONNREFUSED on a later
// send; the destination then moves on to its next address and sends there,
// and only when every address has refused in turn does send() report it.
// Limits: UDP only, so a datagram larger than the path's MTU is fragmented
// or dropped.
#pragma once

#include <sys/uio.h>

#include <string>
#include <vector>

#include "oscResolver.h"
#include "ofResult.h"
#include "ofUniqueFd.h"

class OscDestination {
public:
    // `entry` is the text the user wrote, escaped for log lines (ofEscapedText).
    explicit OscDestination(std::string entry) : entry_(std::move(entry)) {}

    // Connects a UDP socket to the first of `addresses` that takes one.
    ofResult<void> connect(std::vector<OscAddress> addresses);
    // Sends each buffer as one datagram: 0 when all went, else -errno of
    // the first that did not (-EAGAIN when the socket's buffer is full,
    // -ECONNREFUSED when every address refused, -ENETUNREACH, ...).
    int send(const iovec* datagrams, unsigned count);

    const std::string& entry() const { return entry_; }
    // The address sent to now, numerically: "127.0.0.1 port 9000".
    const std::string& address() const { return address_; }

private:
    // Connects to addresses_[index]: 0 or -errno.
    int connectTo(size_t index);
    int sendOnce(const iovec* datagrams, unsigned count) const;

    std::string entry_;
    std::string address_;
    std::vector<OscAddress> addresses_;
    size_t current_ = 0;
    size_t refusedInARow_ = 0; // sends that met a refusal, in a row
    ofUniqueFd fd_;
};
