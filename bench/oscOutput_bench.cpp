// The OSC output's cost per processed frame: both bundles built, encoded and
// sent to one destination, a real liblo receiver on this machine.
#include <benchmark/benchmark.h>

#include <string>

#include "BenchRatios.h"
#include "CapturedOutput.h"
#include "OscReceiver.h"
#include "blobSender.h"

static void BM_OscSendTwoBundles(benchmark::State& state) {
    OscReceiver receiver;
    BlobSender sender;
    CapturedOutput::of([&] { sender.open(std::to_string(receiver.port()).c_str()); });
    BlobReport report;
    report.found = true;
    report.x = 0.5f;
    report.y = 0.5f;
    report.area = 0.02f;
    report.colour = {60, 255, 255, 5, 5, 5};
    double seconds = 0;
    for (auto _ : state) {
        report.x = report.x > 0.9f ? 0.1f : report.x + 0.01f;
        sender.send(report, seconds += 1.0 / 30);
    }
}
BENCHMARK(BM_OscSendTwoBundles)->Unit(benchmark::kMicrosecond);

static const bool oscRatioRegistered = [] {
    BenchRatios::add("osc send/update", "BM_OscSendTwoBundles", "processing/tracker/320x240",
                     BenchRatios::Clock::threadCpu, BenchRatios::Form::ratioOnly);
    return true;
}();
