/*
 * Both functions bind a close-on-exec socket of the wanted kind to the loopback. One lets the
 * kernel choose the port and gives back only its number; the other takes a port and hands over the
 * bound socket itself.
 */
#include "FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace {
int socketType(PortKind kind) { return (kind == PortKind::tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC; }
} // namespace

int freeLoopbackPort(PortKind kind) {
    const ofUniqueFd fd(socket(AF_INET, socketType(kind), 0));
    // The port stays 0, which makes bind pick an ephemeral one; getsockname then writes the choice
    // back into `address`.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!fd.isValid() || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

ofUniqueFd bindIpv6Loopback(PortKind kind, int port) {
    ofUniqueFd fd(socket(AF_INET6, socketType(kind), 0));
    sockaddr_in6 loopback{};
    loopback.sin6_family = AF_INET6;
    loopback.sin6_addr = in6addr_loopback;
    loopback.sin6_port = htons(static_cast<std::uint16_t>(port));
    // An invalid descriptor makes bind fail as well, so both failures return an empty holder.
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) != 0) fd.reset();
    return fd;
}
