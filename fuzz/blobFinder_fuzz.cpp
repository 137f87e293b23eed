// The blob finder on any mask, region of interest (any floats: NaN,
// infinities, huge) and parameters (negative and huge areas, any cap).
// Checked: the count is within the cap and matches the list, blobs come
// largest first with areas strictly inside the window, their boxes lie in
// the region, and the mask is not written.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "ofxOpenCv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int width = input.ConsumeIntegralInRange(1, 96);
    const int height = input.ConsumeIntegralInRange(1, 96);
    const ofRectangle requestedRoi(input.ConsumeFloatingPoint<float>(), input.ConsumeFloatingPoint<float>(),
                                   input.ConsumeFloatingPoint<float>(), input.ConsumeFloatingPoint<float>());
    const int minArea = input.ConsumeIntegral<int>();
    const int maxArea = input.ConsumeIntegral<int>();
    const int maxBlobs = input.ConsumeIntegral<int>();
    const bool findHoles = input.ConsumeBool();
    const bool approximate = input.ConsumeBool();

    ofxCvGrayscaleImage mask;
    mask.allocate(width, height);
    std::vector<std::uint8_t> pixels = input.ConsumeRemainingBytes<std::uint8_t>();
    pixels.resize(static_cast<std::size_t>(width) * height, 0);
    mask.setFromPixels(pixels.data(), width, height);
    mask.setROI(requestedRoi);
    const ofRectangle roi = mask.getROI();

    ofxCvContourFinder finder;
    const int count = finder.findContours(mask, minArea, maxArea, maxBlobs, findHoles, approximate);

    fuzzCheck(count == finder.blobCount && count == static_cast<int>(finder.blobs.size()), "count matches the list");
    fuzzCheck(count <= std::max(maxBlobs, 0), "count within the cap");
    for (int i = 0; i < count; ++i) {
        const ofxCvBlob& blob = finder.blobs[i];
        fuzzCheck(blob.area > static_cast<float>(minArea) && blob.area < static_cast<float>(maxArea),
                  "area inside the window");
        fuzzCheck(i == 0 || finder.blobs[i - 1].area >= blob.area, "sorted largest first");
        const ofRectangle& box = blob.boundingRect;
        fuzzCheck(box.x >= 0 && box.y >= 0 && box.x + box.width <= roi.width && box.y + box.height <= roi.height,
                  "box inside the region");
        fuzzCheck(blob.pointCount == static_cast<int>(blob.points.size()), "point count matches the points");
    }
    const unsigned char* after = mask.getPixels();
    fuzzCheck(std::equal(pixels.begin(), pixels.end(), after), "mask unchanged");
    fuzzCheck(mask.getROI() == roi, "region unchanged");
    return 0;
}
