// PollBound: how long a test waits for something to happen, and the wait.
//
// Every bound of a poll in the tests goes through scaledBound(), so that one
// factor widens them all where the programs under test run slower than the
// bounds were set for: the arm64 build's tests run through qemu-user, where
// the program takes some four times the CPU time to start and a loaded
// machine stretches that further. The factor is COLORTRACKER_TEST_TIME_SCALE,
// a whole number from 1 to 100 (unset: 1), which CTest sets for the tests of
// a cross build (tests/CMakeLists.txt). Only bounds grow: what a test waits
// for must still happen, and a test that waits to see that something does
// not happen waits longer. A bad value is reported once on standard error
// and the bounds stay as written.
#pragma once

#include <chrono>
#include <functional>

// `bound` times the factor.
std::chrono::milliseconds scaledBound(std::chrono::milliseconds bound);

// Polls `condition` every `step` until it holds (true) or the scaled
// `bound` has passed (false, after one last look).
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds bound = std::chrono::seconds(10),
                std::chrono::milliseconds step = std::chrono::milliseconds(20));
