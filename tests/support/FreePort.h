// FreePort: a port for a test's own server or receiver: one of the kernel's
// ephemeral ports with nothing bound to it on the loopback a moment ago, so
// no test depends on a fixed port of the machine.
#pragma once

enum class PortKind { udp, tcp };

// 0 when the system gives none.
int freeLoopbackPort(PortKind kind);
