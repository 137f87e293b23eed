// colortracker-bench: runs the benchmarks with the console's table, keeps
// the fastest repetition of each (CPU and wall-clock time), then prints the
// processor the ratios were measured on (its model, and the pixel kernels'
// vector level), the ratio lines and notes that the benchmarks registered
// with BenchRatios. A pair left out by --benchmark_filter prints nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "ofxCvPixelKernels.h"

namespace {

struct Ratio {
    std::string label, ours, theirs;
    BenchRatios::Clock clock;
    BenchRatios::Form form;
};

std::vector<Ratio>& ratios() {
    static std::vector<Ratio> all;
    return all;
}

// A run that measured nothing (an error, or skipped): Benchmark 1.8 replaced
// Run::error_occurred by Run::skipped, and Debian 12 has 1.7, Debian 13 1.9.
template <typename R> auto measuredNothing(const R& run, int) -> decltype(static_cast<bool>(run.skipped)) {
    return static_cast<bool>(run.skipped);
}
template <typename R> bool measuredNothing(const R& run, long) { return run.error_occurred; }

std::map<std::string, std::string>& notes() {
    static std::map<std::string, std::string> all;
    return all;
}

class FastestRunReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || measuredNothing(run, 0) || run.iterations == 0) continue;
            const double iterations = static_cast<double>(run.iterations);
            keepFastest(fastestCpu, run.run_name.function_name, run.cpu_accumulated_time / iterations);
            keepFastest(fastestWall, run.run_name.function_name, run.real_accumulated_time / iterations);
        }
    }
    // Seconds per iteration of the fastest repetition, by benchmark name.
    std::map<std::string, double> fastestCpu, fastestWall;

private:
    static void keepFastest(std::map<std::string, double>& fastest, const std::string& name, double seconds) {
        auto [entry, added] = fastest.emplace(name, seconds);
        if (!added) entry->second = std::min(entry->second, seconds);
    }
};

// The processor's model as the kernel reports it: x86's "model name", else
// arm64's implementer and part numbers (and the board's "Model", when given).
std::string cpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, implementer, part, board;
    const auto valueOf = [&line] {
        const std::size_t colon = line.find(':');
        return colon == std::string::npos ? std::string() : line.substr(line.find_first_not_of(" \t", colon + 1));
    };
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) return valueOf();
        if (line.rfind("CPU implementer", 0) == 0 && implementer.empty()) implementer = valueOf();
        if (line.rfind("CPU part", 0) == 0 && part.empty()) part = valueOf();
        if (line.rfind("Model", 0) == 0) board = valueOf();
    }
    if (!board.empty()) return board + " (implementer " + implementer + ", part " + part + ")";
    if (!part.empty()) return "implementer " + implementer + ", part " + part;
    return "unknown";
}

} // namespace

void BenchRatios::add(const std::string& label, const std::string& ours, const std::string& theirs, Clock clock,
                      Form form) {
    ratios().push_back({label, ours, theirs, clock, form});
}

void BenchRatios::setNote(const std::string& key, const std::string& line) { notes()[key] = line; }

int main(int argc, char** argv) {
    // The program runs OpenCV on its main thread only; so do both sides here.
    cv::setNumThreads(0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FastestRunReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\ncpu: %s; pixel kernels: %s\n", cpuModel().c_str(), ofxCvSimdName(ofxCvSimdLevel()));
    for (const Ratio& ratio : ratios()) {
        const auto& fastest = ratio.clock == BenchRatios::Clock::wall ? reporter.fastestWall : reporter.fastestCpu;
        const auto ours = fastest.find(ratio.ours), theirs = fastest.find(ratio.theirs);
        if (ours == fastest.end() || theirs == fastest.end()) continue; // filtered out
        const double a = ours->second * 1e6, b = theirs->second * 1e6;
        if (ratio.form == BenchRatios::Form::ratioOnly)
            std::printf("ratio %s: %.3f\n", ratio.label.c_str(), a / b);
        else
            std::printf("ratio %s: %.1f/%.1f = %.2f\n", ratio.label.c_str(), a, b, a / b);
    }
    for (const auto& note : notes()) std::printf("%s\n", note.second.c_str());
    benchmark::Shutdown();
    return 0;
}
