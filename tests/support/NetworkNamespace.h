// NetworkNamespace: puts the test's process (and the programs it starts)
// into a network of its own, with the loopback up and one more address on
// it, ownNetworkAddress, which the program takes for a network address (it
// asks for the token): a test of the page on the network, its floods and its
// slow clients reach no other host and no interface of the machine, and
// binding every interface (0.0.0.0) opens nothing to the machine's network.
// The whole process stays there: ctest runs each test in a process of its own.
// Needs root (CAP_SYS_ADMIN) and iproute2's `ip`.
#pragma once

#include <string>

constexpr const char* ownNetworkAddress = "10.77.0.2";

// Empty when the process is now in its own network; else why it is not.
std::string enterOwnNetwork();
