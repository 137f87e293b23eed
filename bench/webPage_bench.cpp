// The web page's cost (src/web): testApp::update for one new frame with the
// page closed, open with no client, and with one and eight (the most it
// lets in) clients watching the picture (each drained after the frame,
// outside the timing), at the tracker's 320x240, and the page's own
// allocations per frame with no client. From them: the page's extra CPU share with one client
// at 30 frames a second, eight clients over one (the picture is encoded once
// per frame whatever the number of clients), and the state's round trip
// (POST a setting, see it in the events), p50 of 60, with the page served
// from this thread as the program's loop would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "BenchFrames.h"
#include "BenchRatios.h"
#include "FreePort.h"
#include "HttpProbe.h"
#include "TrackerHarness.h"

namespace {

std::vector<std::vector<unsigned char>> frames() {
    std::vector<std::vector<unsigned char>> packed;
    for (const cv::Mat& scene : BenchFrames::trackedScenes(320, 240)) packed.emplace_back(scene.datastart, scene.dataend);
    return packed;
}

// A harness whose page is open (or not) with `clients` watching the picture.
struct Served {
    explicit Served(bool open, int clients) {
        TrackerOptions options;
        if (open) options.http = std::to_string(freeLoopbackPort(PortKind::tcp));
        harness = std::make_unique<TrackerHarness>(options);
        port = open && harness->app->page().isOpen() ? std::stoi(options.http) : 0;
        for (int i = 0; i < clients; i++) {
            watchers.push_back(std::make_unique<HttpProbe>("127.0.0.1", port, [this] { harness->app->page().update(); }));
            watchers.back()->startWatching("/stream.mjpg");
        }
    }
    std::unique_ptr<TrackerHarness> harness;
    int port = 0;
    std::vector<std::unique_ptr<HttpProbe>> watchers;
};

void frameWithClients(benchmark::State& state, bool open, int clients) {
    Served served(open, clients);
    const auto packed = frames();
    size_t next = 0;
    std::size_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        served.harness->grabber->deliver(packed[next++ % packed.size()]);
        state.ResumeTiming();
        served.harness->app->update();
        state.PauseTiming();
        for (auto& watcher : served.watchers) received += watcher->drainWatched();
        state.ResumeTiming();
    }
    state.counters["bytes/frame/client"] =
        clients > 0 ? static_cast<double>(received) / static_cast<double>(state.iterations()) / clients : 0;
}

// Thread CPU seconds of `frames` updates, each with a new frame.
double cpuSecondsOf(Served& served, int count) {
    const auto packed = frames();
    timespec start{}, end{};
    double total = 0;
    for (int i = 0; i < count; i++) {
        served.harness->grabber->deliver(packed[i % packed.size()]);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        served.harness->app->update();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        total += (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
        for (auto& watcher : served.watchers) watcher->drainWatched();
    }
    return total;
}

// The extra share of a core at 30 frames a second: the best of five runs
// of 90 frames each way, side by side.
void shareAt30(benchmark::State& state) {
    for (auto _ : state) {
        Served closed(false, 0), one(true, 1), eight(true, 8);
        double closedBest = 1e9, oneBest = 1e9, eightBest = 1e9;
        for (int run = 0; run < 5; run++) {
            closedBest = std::min(closedBest, cpuSecondsOf(closed, 90) / 90);
            oneBest = std::min(oneBest, cpuSecondsOf(one, 90) / 90);
            eightBest = std::min(eightBest, cpuSecondsOf(eight, 90) / 90);
        }
        char line[160];
        std::snprintf(line, sizeof line,
                      "web: extra CPU share with one client at 30 fps: %.4f of a core (%.0f us per frame)",
                      (oneBest - closedBest) * 30, (oneBest - closedBest) * 1e6);
        BenchRatios::setNote("web share", line);
        std::snprintf(line, sizeof line, "web: eight clients (the most let in) over one, extra cost per frame: %.2f",
                      (eightBest - closedBest) / (oneBest - closedBest));
        BenchRatios::setNote("web eight", line);
    }
}

// POST a setting, then wait until the events show it: p50 of 60 round trips.
void stateRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        Served served(true, 0);
        TrackerHarness& harness = *served.harness;
        const auto pump = [&] { harness.app->page().update(); };
        HttpProbe events("127.0.0.1", served.port, pump);
        events.startWatching("/events");
        HttpProbe commands("127.0.0.1", served.port, pump);
        std::vector<double> milliseconds;
        std::string seen;
        for (int i = 0; i < 60; i++) {
            const int value = 10 + i % 50;
            const std::string wanted = "\"hueWidth\":" + std::to_string(value) + ",";
            const auto start = std::chrono::steady_clock::now();
            commands.request("POST", "/command", {{"Content-Type", "application/json"}},
                             "{\"set\":\"hueWidth\",\"value\":" + std::to_string(value) + "}");
            seen.clear();
            while (seen.rfind(wanted) == std::string::npos &&
                   std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
                seen += events.readWatched(seen.size() + 1, std::chrono::milliseconds(100));
            milliseconds.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::nth_element(milliseconds.begin(), milliseconds.begin() + 30, milliseconds.end());
        char line[96];
        std::snprintf(line, sizeof line, "web: state round trip (POST a setting, see it in the events): p50 %.2f ms",
                      milliseconds[30]);
        BenchRatios::setNote("web round trip", line);
    }
}

// The page's own allocations per frame while no client watches: its pass
// after the tracker's update.
void pageAllocationsWithNoClient(benchmark::State& state) {
    for (auto _ : state) {
        Served served(true, 0);
        const auto packed = frames();
        long allocations = 0;
        for (int i = 0; i < 40; i++) {
            served.harness->grabber->deliver(packed[i % packed.size()]);
            served.harness->app->tracker.update();
            AllocationCounter::start();
            served.harness->app->page().update();
            const long counted = AllocationCounter::stop();
            if (i >= 10) allocations += counted;
        }
        char line[96];
        std::snprintf(line, sizeof line, "web: page allocations per frame with no client: %g", allocations / 30.0);
        BenchRatios::setNote("web allocations", line);
    }
}

const bool registered = [] {
    benchmark::RegisterBenchmark("web/frame/closed", frameWithClients, false, 0)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("web/frame/noClient", frameWithClients, true, 0)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("web/frame/oneClient", frameWithClients, true, 1)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("web/frame/eightClients", frameWithClients, true, 8)->Unit(benchmark::kMicrosecond);
    BenchRatios::add("web page open, no client, over closed", "web/frame/noClient", "web/frame/closed");
    BenchRatios::add("web eight clients (the most let in) over one", "web/frame/eightClients", "web/frame/oneClient");
    benchmark::RegisterBenchmark("web/share", shareAt30)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("web/allocations", pageAllocationsWithNoClient)->Iterations(1);
    benchmark::RegisterBenchmark("web/roundTrip", stateRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace
