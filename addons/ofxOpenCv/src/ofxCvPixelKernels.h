// ofxCvPixelKernels: the per-pixel loops of a tracked frame, each one pass
// over rows of 8-bit pixels: the turned (by default mirrored) copy of an RGB
// picture, RGB to HSV planes, the three-window mask, and the masks of up to
// eight colours straight from the RGB picture.
// Layer: the ofxOpenCv addon.
//
// Algorithms:
// - Mirror (and the half turn): 4 pixels per byte shuffle (AVX2), 16 per
//   three-way load and store (NEON); a row kept as it is (as it comes,
//   upside down) is one memcpy.
// - HSV: OpenCV's integer formula (V = max, S and H through the reciprocal
//   tables round(255 * 4096 / V) and round(180 * 4096 / (6 d)), 12 fraction
//   bits), 8 pixels per step in 32-bit lanes, the reciprocals divided afresh
//   in single precision (AVX2 gathers of the tables were slower);
//   cv::cvtColor's bytes for all 2^24 inputs. The divider bounds it: two
//   divisions per 8 pixels.
// - Mask: bounds clamped to 0..255, 16 pixels per step with SSE2 or NEON; a
//   window that wraps around a circular scale (hue) is the complement of
//   the plain window between its ends, one more XOR per plane and step.
// - Masks from RGB: the HSV arithmetic above, each pixel's H, S and V left
//   in registers and tested against every colour's three windows before the
//   next pixels: no plane is written or read back. 32 pixels per step
//   (AVX2), 16 (NEON). Each window is an arc of byte values (a wrapped one
//   too), two operations per test. V first: a group of 8 pixels none of
//   whose V lies in a colour's brightness window (from three colours on,
//   tested against the set of all of them at once) skips H and S, the two
//   divisions. Tracking saturated markers, most of a picture costs little
//   more than finding V; the worst case (every pixel converted) costs what
//   the planes' conversion does, without their stores and reads.
//   Each more colour costs its window tests on bytes and its mask's stores.
// The AVX2 forms are chosen at run time (ofxCvSimdLevel), so the build runs
// on any x86-64; arm64 always has its NEON forms (16 pixels per step, the
// same HSV arithmetic in 16- and 32-bit lanes, eight 4-lane divisions per
// 16 pixels); the plain forms serve other processors (their HSV is a little
// slower than cvtColor). All are held to the same oracles by the tests.
// Cost against OpenCV's calls: see `make bench` (BM_SetFromPixelsOriented,
// BM_ConvertRgbToHsvPlanes, the processing ratios, masks/ for four colours
// against one). No kernel allocates.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ofxCvSimd { none, avx2, neon };

// The best level this processor runs: `neon` on every arm64, `avx2` on
// x86-64 processors that have it, else `none`.
ofxCvSimd ofxCvSimdLevel();
// The level's name, for figures and test traces: "AVX2", "NEON" or "plain".
const char* ofxCvSimdName(ofxCvSimd level);

// How a camera's picture is turned on its way to the tracker: reversed left
// to right (a mirror, as a person sees themselves), as it comes, upside
// down (top to bottom), or both (half a turn).
enum class ofxCvOrientation { mirror, none, flip, rotate180 };

// Copies `height` rows of `width` RGB pixels (3 bytes each) from `source`
// into `target`, turned as `orientation` says: the rows in the same or the
// reverse order, each row copied or reversed left to right. Rows are
// `sourceStride` and `targetStride` bytes apart. The two must not overlap.
void ofxCvOrientRgbRows(const std::uint8_t* source, std::size_t sourceStride, std::uint8_t* target,
                        std::size_t targetStride, int width, int height, ofxCvOrientation orientation,
                        ofxCvSimd simd = ofxCvSimdLevel());

// Converts `count` packed RGB pixels into the H (0..179), S and V planes,
// byte for byte what cv::cvtColor(COLOR_RGB2HSV) gives.
void ofxCvRgbToHsvPlanes(const std::uint8_t* rgb, int count, std::uint8_t* hue, std::uint8_t* sat, std::uint8_t* bri,
                         ofxCvSimd simd = ofxCvSimdLevel());

// A closed window [low, high] of byte values, from any integer bounds:
// bounds past 0 and 255 are clamped, and a window that misses 0..255 or has
// low > high passes nothing. An `outside` window passes the values outside
// [low, high] instead (and is never empty).
struct ofxCvByteWindow {
    ofxCvByteWindow(int low, int high);
    // The window [low, high] on a circle of values 0..period-1 (1..256; the
    // hue scale's is 180): bounds are taken modulo the period, so with period
    // 180, [-3, 7] passes 0 to 7 and 177 to 179. A window as wide as the
    // circle, or wider, passes every value; low > high passes nothing. A
    // window that wraps passes the bytes from period to 255 too: values
    // never on the circle, outside it like the gap the window leaves.
    static ofxCvByteWindow circular(int low, int high, int period);
    bool passes(std::uint8_t value) const { return !empty && outside != (value >= low && value <= high); }
    std::uint8_t low, high;
    bool empty;
    bool outside = false;
};

// mask[i] = 255 where first[i], second[i] and third[i] all pass their
// windows, else 0; `count` bytes of each. `vector` false runs the per-pixel
// form; the vector form needs no more than every x86-64 (SSE2) and every
// arm64 (NEON) has. Both give the same bytes.
void ofxCvWindowMask(const std::uint8_t* first, const std::uint8_t* second, const std::uint8_t* third, int count,
                     const ofxCvByteWindow& firstWindow, const ofxCvByteWindow& secondWindow,
                     const ofxCvByteWindow& thirdWindow, std::uint8_t* mask, bool vector = true);

// One colour's window: a pixel passes when its hue (0..179), saturation and
// brightness each pass theirs.
struct ofxCvHsvWindow {
    ofxCvByteWindow hue, sat, bri;
};
// The most colours one pass of ofxCvRgbToHsvMasks takes.
constexpr int ofxCvMaxHsvWindows = 8;

// For each of the `windowCount` colours (1..ofxCvMaxHsvWindows; others do
// nothing), masks[k][i] = 255 where the HSV value of packed RGB pixel i
// passes windows[k], else 0; `count` pixels, `count` bytes of each mask.
// Byte for byte what ofxCvRgbToHsvPlanes and then ofxCvWindowMask give, in
// one pass that writes no planes.
void ofxCvRgbToHsvMasks(const std::uint8_t* rgb, int count, const ofxCvHsvWindow* windows, int windowCount,
                        std::uint8_t* const* masks, ofxCvSimd simd = ofxCvSimdLevel());
