// The tracker's input handlers: any key codes and click positions, with
// frames in between. Checked: the targets and half-widths stay within their
// key bounds or are the bytes of a clicked pixel, and one view is chosen.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "TrackerHarness.h"

namespace {
bool within(int value, int low, int high) { return value >= low && value <= high; }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    TrackerHarness tracker;
    testApp& app = *tracker.app;
    // A frame from the input's bytes, so that clicks pick varied colours.
    std::vector<std::uint8_t> frame = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 4096));
    std::vector<unsigned char> camera(320 * 240 * 3, 0);
    for (std::size_t i = 0; i < camera.size() && !frame.empty(); ++i) camera[i] = frame[i % frame.size()];
    tracker.grabber->deliver(camera);
    app.update();

    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: app.keyPressed(input.ConsumeIntegral<int>()); break;
        case 1: app.keyPressed(input.ConsumeIntegralInRange(0, 300)); break;
        case 2: {
            const int x = input.ConsumeBool() ? input.ConsumeIntegral<int>() : input.ConsumeIntegralInRange(-2, 322);
            const int y = input.ConsumeBool() ? input.ConsumeIntegral<int>() : input.ConsumeIntegralInRange(-2, 242);
            app.mousePressed(x, y, input.ConsumeIntegral<int>());
            break;
        }
        default:
            tracker.grabber->deliver(camera);
            app.update();
            break;
        }
        // Keys step within [0, limit]; a click sets bytes (hue below 180);
        // saturation and brightness start at 255.
        const TrackerColour& colour = app.tracker.colour();
        fuzzCheck(within(colour.targetHue, 0, 180) && within(colour.hueWidth, 0, 180),
                  "hue target and width in bounds");
        fuzzCheck(within(colour.targetSat, 0, 255) && within(colour.targetBri, 0, 255), "targets in bounds");
        fuzzCheck(within(colour.satWidth, 0, 100) && within(colour.briWidth, 0, 100), "widths in bounds");
        fuzzCheck(app.tracker.showCamera() + app.tracker.showHsv() + app.tracker.showHue() + app.tracker.showSat() == 1,
                  "one view chosen");
        fuzzCheck(app.tracker.blobFinder().blobCount <= 1, "at most one blob");
    }
    return 0;
}
