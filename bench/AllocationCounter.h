// AllocationCounter: counts the heap allocations (malloc and its relatives,
// which operator new and OpenCV's buffers go through) made while counting is
// on. The bench executable replaces the C library's allocator entry points
// with forwarders to glibc's own, so every library in the process is seen.
#pragma once

namespace AllocationCounter {
void start();
// Allocations since start(); counting stops.
long stop();
} // namespace AllocationCounter
