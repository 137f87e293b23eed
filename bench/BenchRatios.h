// BenchRatios: the lines `make bench` ends with. A ratio compares two
// benchmarks of the same run, ours over the obvious implementation, by the
// fastest repetition's time per iteration: the CPU time of the benchmark's
// thread for single-threaded work (so that other processes on a shared
// machine weigh less), wall-clock time where work runs on other threads too
// (Mesa's llvmpipe renders on its own). Other lines (counts) are added by
// the benchmarks themselves. Benchmarks register their ratio at start-up;
// main.cpp prints them after the run.
#pragma once

#include <string>

namespace BenchRatios {
enum class Clock { threadCpu, wall };
enum class Form { withTimes, ratioOnly };
// Prints "ratio LABEL: A/B = R" (A, B in microseconds) for benchmarks named
// `ours` and `theirs`, or "ratio LABEL: R".
void add(const std::string& label, const std::string& ours, const std::string& theirs, Clock clock = Clock::threadCpu,
         Form form = Form::withTimes);
// A line printed as it stands after the ratios.
void setNote(const std::string& key, const std::string& line);
} // namespace BenchRatios
