// TrackerHarness: see TrackerHarness.h.
#include "TrackerHarness.h"

#include <utility>

TrackerHarness::TrackerHarness(TrackerOptions options) : app(std::make_unique<testApp>(std::move(options))) {
    auto source = std::make_unique<ScriptedGrabber>();
    grabber = source.get();
    app->tracker.grabber.setGrabber(std::move(source));
    app->setup();
}

void TrackerHarness::process(const MirroredFrame& frame, double frameSeconds) {
    grabber->deliver(frame.cameraBytes(), frameSeconds);
    app->update();
}
