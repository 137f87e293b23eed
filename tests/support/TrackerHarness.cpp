// TrackerHarness: see TrackerHarness.h.
#include "TrackerHarness.h"

#include <utility>

// Puts a scripted source and the harness's clock into a testApp before its setup, then drives it
// by one delivery and one update per frame.
TrackerHarness::TrackerHarness(TrackerOptions options, std::string sourceName)
    : app(std::make_unique<testApp>(std::move(options))) {
    auto source = std::make_unique<ScriptedGrabber>();
    source->name = std::move(sourceName);
    // Taken before the move below, which leaves `source` empty.
    grabber = source.get();
    app->tracker.setGrabber(std::move(source));
    app->tracker.setStatsClock([this] { return statsSeconds; });
    app->setup();
}

void TrackerHarness::process(const MirroredFrame& frame, double frameSeconds) {
    grabber->deliver(frame.cameraBytes(), frameSeconds);
    app->update();
}
