// ofxCvPixelKernels: the per-pixel loops of a tracked frame, each one pass
// over rows of 8-bit pixels: the mirrored copy of an RGB picture, RGB to HSV
// planes, and the three-window mask.
// Layer: the ofxOpenCv addon.
//
// Algorithms:
// - Mirror: 4 pixels per byte shuffle.
// - HSV: OpenCV's integer formula (V = max, S and H through the reciprocal
//   tables round(255 * 4096 / V) and round(180 * 4096 / (6 d)), 12 fraction
//   bits), 8 pixels per step in 32-bit lanes, the reciprocals divided afresh
//   in single precision (AVX2 gathers of the tables were slower);
//   cv::cvtColor's bytes for all 2^24 inputs. The divider bounds it: two
//   divisions per 8 pixels.
// - Mask: bounds clamped to 0..255, 16 pixels per step with SSE2 or NEON.
// The AVX2 forms are chosen at run time (ofxCvSimdLevel), so the build runs
// on any x86-64; arm64 always has its NEON forms (16 pixels per step, the
// same HSV arithmetic in 16- and 32-bit lanes, eight 4-lane divisions per
// 16 pixels); the plain forms serve other processors (their HSV is a little
// slower than cvtColor). All are held to the same oracles by the tests.
// Cost against OpenCV's calls: see `make bench` (BM_SetFromPixelsMirrored,
// BM_ConvertRgbToHsvPlanes, the processing ratios). No kernel allocates.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ofxCvSimd { none, avx2, neon };

// The best level this processor runs: `neon` on every arm64, `avx2` on
// x86-64 processors that have it, else `none`.
ofxCvSimd ofxCvSimdLevel();

// Copies `height` rows of `width` RGB pixels (3 bytes each) from `source`
// into `target`, each row reversed left to right. Rows are `sourceStride`
// and `targetStride` bytes apart. The two must not overlap.
void ofxCvMirrorRgbRows(const std::uint8_t* source, std::size_t sourceStride, std::uint8_t* target,
                        std::size_t targetStride, int width, int height, ofxCvSimd simd = ofxCvSimdLevel());

// Converts `count` packed RGB pixels into the H (0..179), S and V planes,
// byte for byte what cv::cvtColor(COLOR_RGB2HSV) gives.
void ofxCvRgbToHsvPlanes(const std::uint8_t* rgb, int count, std::uint8_t* hue, std::uint8_t* sat, std::uint8_t* bri,
                         ofxCvSimd simd = ofxCvSimdLevel());

// A closed window [low, high] of byte values, from any integer bounds:
// bounds past 0 and 255 are clamped, and a window that misses 0..255 or has
// low > high passes nothing.
struct ofxCvByteWindow {
    ofxCvByteWindow(int low, int high);
    bool passes(std::uint8_t value) const { return !empty && value >= low && value <= high; }
    std::uint8_t low, high;
    bool empty;
};

// mask[i] = 255 where first[i], second[i] and third[i] all pass their
// windows, else 0; `count` bytes of each.
void ofxCvWindowMask(const std::uint8_t* first, const std::uint8_t* second, const std::uint8_t* third, int count,
                     const ofxCvByteWindow& firstWindow, const ofxCvByteWindow& secondWindow,
                     const ofxCvByteWindow& thirdWindow, std::uint8_t* mask);
