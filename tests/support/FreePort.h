// FreePort: ports for a test's own servers and receivers: one of the
// kernel's ephemeral ports with nothing bound to it on the loopback a moment
// ago, so no test depends on a fixed port of the machine; and ::1 of a port
// held as another program would hold it.
#pragma once

#include "ofUniqueFd.h"

enum class PortKind { udp, tcp };

// 0 when the system gives none.
int freeLoopbackPort(PortKind kind);
// A socket of the test's own bound to ::1 `port`; holds nothing when it
// cannot be bound.
ofUniqueFd bindIpv6Loopback(PortKind kind, int port);
