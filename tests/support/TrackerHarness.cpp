// TrackerHarness: see TrackerHarness.h.
#include "TrackerHarness.h"

TrackerHarness::TrackerHarness() : app(std::make_unique<testApp>()) {
    auto source = std::make_unique<ScriptedGrabber>();
    grabber = source.get();
    app->grabber.setGrabber(std::move(source));
    app->setup();
}

void TrackerHarness::process(const MirroredFrame& frame, double frameSeconds) {
    grabber->deliver(frame.cameraBytes(), frameSeconds);
    app->update();
}
