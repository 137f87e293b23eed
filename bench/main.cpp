// colortracker-bench: runs the benchmarks, then prints the ratios between
// pairs of them measured side by side in this run, one line each:
// "ratio LABEL: R", R being the first's real time per iteration over the
// second's. A pair left out by --benchmark_filter prints nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Ratio {
    const char* label;
    const char* measured;
    const char* reference;
};

const Ratio ratios[] = {
    {"osc send/update", "BM_OscSendTwoBundles", "BM_TrackerUpdateNewFrame"},
};

// The console's table, and each benchmark's seconds per iteration kept aside.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                secondsPerIteration[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> secondsPerIteration;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    for (const Ratio& ratio : ratios) {
        const auto measured = reporter.secondsPerIteration.find(ratio.measured);
        const auto reference = reporter.secondsPerIteration.find(ratio.reference);
        if (measured == reporter.secondsPerIteration.end() || reference == reporter.secondsPerIteration.end()) continue;
        std::printf("ratio %s: %.3f\n", ratio.label, measured->second / reference->second);
    }
    return 0;
}
