// BenchFrames: the tracked scenes of the processing benchmarks: the
// photographs (tests/support/Photographs) and a textured, noisy scene with
// coloured objects (fixed seed), each holding a pure green ball, the
// tracker's first target, so a blob is found.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace BenchFrames {
// RGB (byte 0 red), width x height.
std::vector<cv::Mat> trackedScenes(int width, int height);
} // namespace BenchFrames
