// NetworkNamespace: see NetworkNamespace.h.
#include "NetworkNamespace.h"

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string enterOwnNetwork() {
    // Moves only the calling thread, so threads started earlier keep the old network.
    if (::unshare(CLONE_NEWNET) != 0)
        return std::string("no network of the test's own (unshare needs root): ") + std::strerror(errno);
    const std::string addAddress =
        std::string("ip addr add ") + ownNetworkAddress + "/32 dev lo scope global >/dev/null 2>&1";
    // The commands run as children and inherit the new namespace, where lo starts down and must be
    // brought up.
    if (std::system("ip link set lo up >/dev/null 2>&1") != 0 || std::system(addAddress.c_str()) != 0)
        return "the loopback of the test's own network cannot be set up with ip";
    return {};
}
