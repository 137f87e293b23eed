// The tracker's per-frame processing: one new 320x240 frame through update()
// (copy, flip, HSV, split, mask, contour search), with a scripted source.
#include <benchmark/benchmark.h>

#include "TrackerHarness.h"

namespace {
MirroredFrame sceneWithOneBall(const TrackerHarness& harness) {
    MirroredFrame frame = harness.blankFrame({40, 50, 60});
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            if ((x - 200) * (x - 200) + (y - 120) * (y - 120) < 30 * 30) frame.set(x, y, {0, 255, 0});
    return frame;
}
} // namespace

static void BM_TrackerUpdateNewFrame(benchmark::State& state) {
    TrackerHarness harness;
    const MirroredFrame frame = sceneWithOneBall(harness);
    for (auto _ : state) {
        harness.grabber->deliver(frame.cameraBytes());
        harness.app->update();
        benchmark::DoNotOptimize(harness.app->blobFinder.blobCount);
    }
}
BENCHMARK(BM_TrackerUpdateNewFrame)->Unit(benchmark::kMicrosecond);

static void BM_TrackerUpdateNoFrame(benchmark::State& state) {
    TrackerHarness harness;
    for (auto _ : state) harness.app->update();
}
BENCHMARK(BM_TrackerUpdateNoFrame);
