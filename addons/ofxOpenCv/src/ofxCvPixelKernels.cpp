// ofxCvPixelKernels: plain and SIMD forms of the frame kernels (see
// ofxCvPixelKernels.h). The AVX2 functions carry their instruction set as a
// target attribute, so the file builds for baseline x86-64; the NEON ones
// use arm64's base instruction set.
// Layer: the ofxOpenCv addon.
#include "ofxCvPixelKernels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "ofSimd.h"

#ifdef OF_SIMD_X86
#include <immintrin.h>
#endif
#ifdef OF_SIMD_NEON
#include <arm_neon.h>
#endif

namespace {

// ---------------------------------------------------------------- tables

constexpr int hsvShift = 12;
constexpr int hsvHalf = 1 << (hsvShift - 1);

// reciprocals[i] = round(numerator / i), 0 at i = 0. No quotient used here
// lies half-way between two integers, so rounding half up is exact.
struct ReciprocalTable {
    explicit constexpr ReciprocalTable(int numerator) : values() {
        for (int i = 1; i < 256; i++) values[i] = (2 * numerator + i) / (2 * i);
    }
    std::int32_t values[256];
};
constexpr ReciprocalTable saturationReciprocals(255 << hsvShift);
constexpr ReciprocalTable hueReciprocals((180 << hsvShift) / 6);

inline void hsvOfPixel(int r, int g, int b, std::uint8_t& hue, std::uint8_t& sat, std::uint8_t& bri) {
    const int v = std::max(r, std::max(g, b));
    const int d = v - std::min(r, std::min(g, b));
    int h = v == r ? g - b : v == g ? b - r + 2 * d : r - g + 4 * d;
    h = (h * hueReciprocals.values[d] + hsvHalf) >> hsvShift;
    if (h < 0) h += 180;
    hue = static_cast<std::uint8_t>(h);
    sat = static_cast<std::uint8_t>((d * saturationReciprocals.values[v] + hsvHalf) >> hsvShift);
    bri = static_cast<std::uint8_t>(v);
}

void hsvPlain(const std::uint8_t* rgb, int count, std::uint8_t* hue, std::uint8_t* sat, std::uint8_t* bri) {
    for (int i = 0; i < count; i++, rgb += 3) hsvOfPixel(rgb[0], rgb[1], rgb[2], hue[i], sat[i], bri[i]);
}

void masksPlain(const std::uint8_t* rgb, int count, const ofxCvHsvWindow* windows, int windowCount,
                std::uint8_t* const* masks) {
    for (int i = 0; i < count; i++, rgb += 3) {
        std::uint8_t hue, sat, bri;
        hsvOfPixel(rgb[0], rgb[1], rgb[2], hue, sat, bri);
        for (int k = 0; k < windowCount; k++) {
            const ofxCvHsvWindow& w = windows[k];
            masks[k][i] = w.hue.passes(hue) && w.sat.passes(sat) && w.bri.passes(bri) ? 255 : 0;
        }
    }
}

#if defined(OF_SIMD_X86) || defined(OF_SIMD_NEON)

// A window as an arc of the circle of byte values: v passes when
// (v - start) mod 256 <= span. The complement of [low, high] (an outside
// window) is the arc from high + 1 across 255 to low - 1, so both kinds of
// window cost the vector forms the same two operations.
struct ByteArc {
    std::uint8_t start, span;
};

// The colours of a pass as the vector forms take them: their three windows
// (hue, saturation, brightness) as arcs. A colour one of whose windows passes
// nothing is left out, and its mask cleared here.
struct ArcColours {
    ByteArc arcs[ofxCvMaxHsvWindows][3];
    std::uint8_t* masks[ofxCvMaxHsvWindows];
    int count = 0;
};

bool arcOf(const ofxCvByteWindow& window, ByteArc& arc) {
    if (window.empty || (window.outside && window.low == 0 && window.high == 255)) return false;
    if (window.outside)
        arc = {static_cast<std::uint8_t>(window.high + 1), static_cast<std::uint8_t>(window.low - window.high - 2)};
    else
        arc = {window.low, static_cast<std::uint8_t>(window.high - window.low)};
    return true;
}

ArcColours arcColoursOf(const ofxCvHsvWindow* windows, int windowCount, std::uint8_t* const* masks, int count) {
    ArcColours colours;
    for (int k = 0; k < windowCount; k++) {
        ByteArc* arcs = colours.arcs[colours.count];
        if (arcOf(windows[k].hue, arcs[0]) && arcOf(windows[k].sat, arcs[1]) && arcOf(windows[k].bri, arcs[2]))
            colours.masks[colours.count++] = masks[k];
        else
            std::memset(masks[k], 0, static_cast<std::size_t>(count));
    }
    return colours;
}

#endif // the vector forms' colours

void mirrorRowPlain(const std::uint8_t* source, std::uint8_t* target, int from, int width) {
    for (int x = from; x < width; x++) std::memcpy(target + 3 * x, source + 3 * (width - 1 - x), 3);
}

#ifdef OF_SIMD_X86

// ---------------------------------------------------------------- AVX2

// Pixels 4k..4k+3 of the 16 bytes at (pixel 4k) - 4 bytes, reversed into
// bytes 0..11; the last 4 bytes are zero and get overwritten by the next store.
__attribute__((target("avx2"))) void mirrorRowAvx2(const std::uint8_t* source, std::uint8_t* target, int width) {
    const __m128i reverse = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, -1, -1, -1, -1);
    // A block reads 4 bytes before its pixels and stores 4 bytes after them:
    // both stay inside the row while x + 6 <= width.
    int x = 0;
    for (; x + 6 <= width; x += 4) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 3 * (width - 4 - x) - 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 3 * x), _mm_shuffle_epi8(block, reverse));
    }
    mirrorRowPlain(source, target, x, width);
}

// The reciprocal tables' entries, computed in place of a table lookup:
// single-precision division is correctly rounded, and for every index 1..255
// rounding its quotient gives the table's value (the whole-cube test checks
// it). Index 0 gives INT_MIN, which is only ever multiplied by 0.
__attribute__((target("avx2"))) inline __m256i reciprocalOf(__m256 numerator, __m256i index) {
    return _mm256_cvtps_epi32(_mm256_div_ps(numerator, _mm256_cvtepi32_ps(index)));
}

// Eight pixels, 4 in each 128-bit half (12 bytes each), their channels, V
// and d = V - min widened to 32-bit lanes: lanes 0-3 hold pixels 0-3, lanes
// 4-7 pixels 4-7. Reads 4 bytes past the 24 of the pixels.
struct PixelsAvx2 {
    __m256i r, g, b, v, d;
};

__attribute__((target("avx2"))) inline PixelsAvx2 loadPixelsAvx2(const std::uint8_t* p) {
    // The shuffles widen one channel of each half's 4 pixels to 32-bit lanes.
    const __m256i pickRed = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1,
                                             3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i pixels =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    PixelsAvx2 x;
    x.r = _mm256_shuffle_epi8(pixels, pickRed);
    x.g = _mm256_shuffle_epi8(pixels, _mm256_add_epi8(pickRed, _mm256_set1_epi32(1)));
    x.b = _mm256_shuffle_epi8(pixels, _mm256_add_epi8(pickRed, _mm256_set1_epi32(2)));
    x.v = _mm256_max_epi32(x.r, _mm256_max_epi32(x.g, x.b));
    x.d = _mm256_sub_epi32(x.v, _mm256_min_epi32(x.r, _mm256_min_epi32(x.g, x.b)));
    return x;
}

__attribute__((target("avx2"))) inline __m256i saturationAvx2(const PixelsAvx2& x) {
    const __m256 numerator = _mm256_set1_ps(255 << hsvShift);
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(x.d, reciprocalOf(numerator, x.v)), _mm256_set1_epi32(hsvHalf)), hsvShift);
}

__attribute__((target("avx2"))) inline __m256i hueAvx2(const PixelsAvx2& x) {
    const __m256 numerator = _mm256_set1_ps((180 << hsvShift) / 6);
    const __m256i twoD = _mm256_add_epi32(x.d, x.d);
    const __m256i fromRed = _mm256_sub_epi32(x.g, x.b);
    const __m256i fromGreen = _mm256_add_epi32(_mm256_sub_epi32(x.b, x.r), twoD);
    const __m256i fromBlue = _mm256_add_epi32(_mm256_sub_epi32(x.r, x.g), _mm256_add_epi32(twoD, twoD));
    __m256i h = _mm256_blendv_epi8(fromBlue, fromGreen, _mm256_cmpeq_epi32(x.v, x.g));
    h = _mm256_blendv_epi8(h, fromRed, _mm256_cmpeq_epi32(x.v, x.r));
    h = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_mullo_epi32(h, reciprocalOf(numerator, x.d)), _mm256_set1_epi32(hsvHalf)), hsvShift);
    return _mm256_add_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), h), _mm256_set1_epi32(180)));
}

__attribute__((target("avx2"))) void hsvAvx2(const std::uint8_t* rgb, int count, std::uint8_t* hue, std::uint8_t* sat,
                                             std::uint8_t* bri) {
    const __m256i planeOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    // The load reads 4 bytes past the 8 pixels: stop 2 pixels early.
    for (; i + 10 <= count; i += 8) {
        const PixelsAvx2 x = loadPixelsAvx2(rgb + 3 * i);
        // Bytes per half: H0-3 S0-3 V0-3 V0-3; then H0-7 S0-7 in the low 128 bits, V0-7 in the high.
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packus_epi32(hueAvx2(x), saturationAvx2(x)), _mm256_packus_epi32(x.v, x.v)),
            planeOrder);
        const __m128i hueSat = _mm256_castsi256_si128(bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(hue + i), hueSat);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(sat + i), _mm_unpackhi_epi64(hueSat, hueSat));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(bri + i), _mm256_extracti128_si256(bytes, 1));
    }
    hsvPlain(rgb + 3 * i, count - i, hue + i, sat + i, bri + i);
}

// Four vectors of 8 pixels' 32-bit values (0..255) as 32 bytes in pixel
// order. The packs work within 128-bit halves and leave the dwords (4
// pixels each) in the order 0, 2, 4, 6, 1, 3, 5, 7; the permutation puts
// them back.
__attribute__((target("avx2"))) inline __m256i packedAvx2(const __m256i (&values)[4]) {
    return _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(_mm256_packus_epi32(values[0], values[1]), _mm256_packus_epi32(values[2], values[3])),
        _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

struct ArcAvx2 {
    __m256i start, span;
};

// 0 in the bytes that lie on the arc, more elsewhere.
__attribute__((target("avx2"))) inline __m256i missesAvx2(__m256i values, const ArcAvx2& arc) {
    return _mm256_subs_epu8(_mm256_sub_epi8(values, arc.start), arc.span);
}

// Bit i set where byte i is 0.
__attribute__((target("avx2"))) inline unsigned zeroBytesAvx2(__m256i bytes) {
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())));
}

// From this many colours on, a step's V is first tested against the set of
// all their brightness windows (a 256-bit table) in a fixed number of
// operations, in place of each colour's window.
constexpr int setColours = 3;

// A set of byte values as two 16-byte tables, repeated in both halves:
// value v is in the set when bit (v >> 4) & 7 of the table for v < 128 or
// v >= 128, at index v & 15, is set.
struct BrightnessSetAvx2 {
    __m256i below128, from128;
};

__attribute__((target("avx2"))) BrightnessSetAvx2 brightnessSetAvx2(const ByteArc (*arcs)[3], int colourCount) {
    alignas(32) std::uint8_t tables[2][32] = {};
    for (int k = 0; k < colourCount; k++)
        for (int step = 0; step <= arcs[k][2].span; step++) {
            const int value = (arcs[k][2].start + step) & 255;
            for (int half = 0; half < 2; half++)
                tables[value >> 7][16 * half + (value & 15)] |= static_cast<std::uint8_t>(1 << ((value >> 4) & 7));
        }
    return {_mm256_load_si256(reinterpret_cast<const __m256i*>(tables[0])),
            _mm256_load_si256(reinterpret_cast<const __m256i*>(tables[1]))};
}

// Bit i set where byte i of `values` is in the set.
__attribute__((target("avx2"))) inline unsigned membersAvx2(__m256i values, const BrightnessSetAvx2& set) {
    const __m256i nibble = _mm256_set1_epi8(15);
    const __m256i bitOfRow = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8,
                                              16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m256i column = _mm256_and_si256(values, nibble);
    const __m256i row = _mm256_and_si256(_mm256_srli_epi16(values, 4), nibble);
    // The top bit of each value chooses the table.
    const __m256i bits = _mm256_blendv_epi8(_mm256_shuffle_epi8(set.below128, column),
                                            _mm256_shuffle_epi8(set.from128, column), values);
    const __m256i bit = _mm256_shuffle_epi8(bitOfRow, row);
    return ~zeroBytesAvx2(_mm256_and_si256(bits, bit));
}

// The masks of 32 pixels at `rgb` (reading 4 bytes past them) into
// masks[k] + at. V first; then H and S of the groups of 8 pixels whose V
// lies in some colour's window, their channels loaded again so that few
// registers stay live: the others' masks are 0 whatever their H and S. The
// loops are unrolled whole, so that each colour's misses stay in registers.
template <int Colours>
__attribute__((target("avx2"), always_inline)) inline void masksStepAvx2(const std::uint8_t* rgb,
                                                                         const ArcAvx2 (*arcs)[3],
                                                                         const BrightnessSetAvx2& brightnesses,
                                                                         std::uint8_t* const* masks, int at) {
    __m256i sat[4], hue[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; j++) sat[j] = loadPixelsAvx2(rgb + 24 * j).v;
    const __m256i none = _mm256_setzero_si256();
    const __m256i v = packedAvx2(sat);
    __m256i misses[Colours];
    unsigned candidates;
    if constexpr (Colours >= setColours) {
        candidates = membersAvx2(v, brightnesses);
    } else {
        __m256i fewest = _mm256_set1_epi8(-1);
#pragma GCC unroll 8
        for (int k = 0; k < Colours; k++) {
            misses[k] = missesAvx2(v, arcs[k][2]);
            fewest = _mm256_min_epu8(fewest, misses[k]);
        }
        candidates = zeroBytesAvx2(fewest);
    }
    if (candidates == 0) {
#pragma GCC unroll 8
        for (int k = 0; k < Colours; k++) _mm256_storeu_si256(reinterpret_cast<__m256i*>(masks[k] + at), none);
        return;
    }
    if constexpr (Colours >= setColours)
#pragma GCC unroll 8
        for (int k = 0; k < Colours; k++) misses[k] = missesAvx2(v, arcs[k][2]);
#pragma GCC unroll 4
    for (int j = 0; j < 4; j++) {
        if (candidates & (0xFFu << (8 * j))) {
            const PixelsAvx2 x = loadPixelsAvx2(rgb + 24 * j);
            hue[j] = hueAvx2(x);
            sat[j] = saturationAvx2(x);
        } else {
            hue[j] = sat[j] = none;
        }
    }
    const __m256i h = packedAvx2(hue), s = packedAvx2(sat);
#pragma GCC unroll 8
    for (int k = 0; k < Colours; k++) {
        const __m256i colourMisses =
            _mm256_or_si256(misses[k], _mm256_or_si256(missesAvx2(s, arcs[k][1]), missesAvx2(h, arcs[k][0])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(masks[k] + at), _mm256_cmpeq_epi8(colourMisses, none));
    }
}

// The pass for `Colours` colours: one form per count, its loops unrolled.
template <int Colours>
__attribute__((target("avx2"))) void masksAvx2(const std::uint8_t* rgb, int count, const ArcColours& colours) {
    if constexpr (Colours < ofxCvMaxHsvWindows)
        if (colours.count > Colours) return masksAvx2<Colours + 1>(rgb, count, colours);
    ArcAvx2 arcs[Colours][3];
    for (int k = 0; k < Colours; k++)
        for (int p = 0; p < 3; p++)
            arcs[k][p] = {_mm256_set1_epi8(static_cast<char>(colours.arcs[k][p].start)),
                          _mm256_set1_epi8(static_cast<char>(colours.arcs[k][p].span))};
    BrightnessSetAvx2 brightnesses{};
    if constexpr (Colours >= setColours) brightnesses = brightnessSetAvx2(colours.arcs, Colours);
    int i = 0;
    // The last load reads 4 bytes past the 32 pixels: stop 2 pixels early.
    for (; i + 34 <= count; i += 32) masksStepAvx2<Colours>(rgb + 3 * i, arcs, brightnesses, colours.masks, i);
    // The rest through a step over a padded copy.
    std::uint8_t pixels[3 * 32 + 4] = {};
    std::uint8_t restMasks[Colours][32];
    std::uint8_t* restTargets[Colours];
    for (int k = 0; k < Colours; k++) restTargets[k] = restMasks[k];
    for (; i < count; i += 32) {
        const int rest = std::min(count - i, 32);
        std::memcpy(pixels, rgb + 3 * i, 3 * static_cast<std::size_t>(rest));
        masksStepAvx2<Colours>(pixels, arcs, brightnesses, restTargets, 0);
        for (int k = 0; k < Colours; k++)
            std::memcpy(colours.masks[k] + i, restMasks[k], static_cast<std::size_t>(rest));
    }
}

#endif // OF_SIMD_X86

#ifdef OF_SIMD_NEON

// ---------------------------------------------------------------- NEON

// 16 pixels per step: the three-way load and store split and join the
// channels, and each channel is reversed whole.
void mirrorRowNeon(const std::uint8_t* source, std::uint8_t* target, int width) {
    const auto reversed = [](uint8x16_t bytes) {
        const uint8x16_t halvesReversed = vrev64q_u8(bytes);
        return vextq_u8(halvesReversed, halvesReversed, 8);
    };
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const uint8x16x3_t block = vld3q_u8(source + 3 * (width - 16 - x));
        vst3q_u8(target + 3 * x, {{reversed(block.val[0]), reversed(block.val[1]), reversed(block.val[2])}});
    }
    mirrorRowPlain(source, target, x, width);
}

// The reciprocal tables' entries, divided afresh as in the AVX2 form (the
// same correctly rounded division, rounded to nearest even). Index 0 gives
// INT_MAX (the conversion saturates), which is only ever multiplied by 0.
inline int32x4_t reciprocalOf(float32x4_t numerator, int32x4_t index) {
    return vcvtnq_s32_f32(vdivq_f32(numerator, vcvtq_f32_s32(index)));
}

// (x * reciprocal + half) >> hsvShift for 8 lanes, the products in 32 bits.
inline int16x8_t scaled(int16x8_t x, int16x8_t index, float32x4_t numerator) {
    const int32x4_t low =
        vmulq_s32(vmovl_s16(vget_low_s16(x)), reciprocalOf(numerator, vmovl_s16(vget_low_s16(index))));
    const int32x4_t high = vmulq_s32(vmovl_high_s16(x), reciprocalOf(numerator, vmovl_high_s16(index)));
    return vcombine_s16(vmovn_s32(vrshrq_n_s32(low, hsvShift)), vmovn_s32(vrshrq_n_s32(high, hsvShift)));
}

// H of 8 pixels from their channels, V and d = V - min, in 16-bit lanes.
inline int16x8_t hueNeon(int16x8_t r, int16x8_t g, int16x8_t b, int16x8_t v, int16x8_t d) {
    const float32x4_t numerator = vdupq_n_f32((180 << hsvShift) / 6);
    const int16x8_t twoD = vaddq_s16(d, d);
    const int16x8_t fromRed = vsubq_s16(g, b);
    const int16x8_t fromGreen = vaddq_s16(vsubq_s16(b, r), twoD);
    const int16x8_t fromBlue = vaddq_s16(vsubq_s16(r, g), vaddq_s16(twoD, twoD));
    int16x8_t h = vbslq_s16(vceqq_s16(v, g), fromGreen, fromBlue);
    h = scaled(vbslq_s16(vceqq_s16(v, r), fromRed, h), d, numerator);
    return vaddq_s16(h, vandq_s16(vreinterpretq_s16_u16(vcltzq_s16(h)), vdupq_n_s16(180)));
}

// S of 8 pixels from their V and d, in 16-bit lanes.
inline int16x8_t saturationNeon(int16x8_t v, int16x8_t d) { return scaled(d, v, vdupq_n_f32(255 << hsvShift)); }

// The low or high 8 bytes widened to 16-bit lanes, and back.
inline int16x8_t lowNeon(uint8x16_t bytes) { return vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(bytes))); }
inline int16x8_t highNeon(uint8x16_t bytes) { return vreinterpretq_s16_u16(vmovl_high_u8(bytes)); }
inline uint8x16_t bytesNeon(int16x8_t low, int16x8_t high) { return vcombine_u8(vqmovun_s16(low), vqmovun_s16(high)); }

void hsvNeon(const std::uint8_t* rgb, int count, std::uint8_t* hue, std::uint8_t* sat, std::uint8_t* bri) {
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const uint8x16x3_t pixels = vld3q_u8(rgb + 3 * i);
        const uint8x16_t r = pixels.val[0], g = pixels.val[1], b = pixels.val[2];
        const uint8x16_t v = vmaxq_u8(r, vmaxq_u8(g, b));
        const uint8x16_t d = vsubq_u8(v, vminq_u8(r, vminq_u8(g, b)));
        vst1q_u8(hue + i, bytesNeon(hueNeon(lowNeon(r), lowNeon(g), lowNeon(b), lowNeon(v), lowNeon(d)),
                                    hueNeon(highNeon(r), highNeon(g), highNeon(b), highNeon(v), highNeon(d))));
        vst1q_u8(sat + i, bytesNeon(saturationNeon(lowNeon(v), lowNeon(d)), saturationNeon(highNeon(v), highNeon(d))));
        vst1q_u8(bri + i, v);
    }
    hsvPlain(rgb + 3 * i, count - i, hue + i, sat + i, bri + i);
}

struct ArcNeon {
    uint8x16_t start, span;
};

// 0 in the bytes that lie on the arc, more elsewhere.
inline uint8x16_t missesNeon(uint8x16_t values, const ArcNeon& arc) {
    return vqsubq_u8(vsubq_u8(values, arc.start), arc.span);
}

// The masks of 16 pixels at `rgb` into masks[k] + at, as the AVX2 form
// makes them: V; then H and S of the halves (8 pixels) whose V lies in some
// colour's window.
template <int Colours>
__attribute__((always_inline)) inline void masksStepNeon(const std::uint8_t* rgb, const ArcNeon (*arcs)[3],
                                                         std::uint8_t* const* masks, int at) {
    const uint8x16x3_t pixels = vld3q_u8(rgb);
    const uint8x16_t r = pixels.val[0], g = pixels.val[1], b = pixels.val[2];
    const uint8x16_t v = vmaxq_u8(r, vmaxq_u8(g, b));
    uint8x16_t misses[Colours];
    uint8x16_t fewest = vdupq_n_u8(0xFF);
#pragma GCC unroll 8
    for (int k = 0; k < Colours; k++) {
        misses[k] = missesNeon(v, arcs[k][2]);
        fewest = vminq_u8(fewest, misses[k]);
    }
    const bool lowHalf = vminv_u8(vget_low_u8(fewest)) == 0, highHalf = vminv_u8(vget_high_u8(fewest)) == 0;
    if (!lowHalf && !highHalf) {
#pragma GCC unroll 8
        for (int k = 0; k < Colours; k++) vst1q_u8(masks[k] + at, vdupq_n_u8(0));
        return;
    }
    const uint8x16_t d = vsubq_u8(v, vminq_u8(r, vminq_u8(g, b)));
    const int16x8_t zero = vdupq_n_s16(0);
    const uint8x16_t s = bytesNeon(lowHalf ? saturationNeon(lowNeon(v), lowNeon(d)) : zero,
                                   highHalf ? saturationNeon(highNeon(v), highNeon(d)) : zero);
    const uint8x16_t h =
        bytesNeon(lowHalf ? hueNeon(lowNeon(r), lowNeon(g), lowNeon(b), lowNeon(v), lowNeon(d)) : zero,
                  highHalf ? hueNeon(highNeon(r), highNeon(g), highNeon(b), highNeon(v), highNeon(d)) : zero);
#pragma GCC unroll 8
    for (int k = 0; k < Colours; k++)
        vst1q_u8(masks[k] + at,
                 vceqzq_u8(vorrq_u8(misses[k], vorrq_u8(missesNeon(s, arcs[k][1]), missesNeon(h, arcs[k][0])))));
}

// The pass for `Colours` colours: one form per count, its loops unrolled.
template <int Colours> void masksNeon(const std::uint8_t* rgb, int count, const ArcColours& colours) {
    if constexpr (Colours < ofxCvMaxHsvWindows)
        if (colours.count > Colours) return masksNeon<Colours + 1>(rgb, count, colours);
    ArcNeon arcs[Colours][3];
    for (int k = 0; k < Colours; k++)
        for (int p = 0; p < 3; p++)
            arcs[k][p] = {vdupq_n_u8(colours.arcs[k][p].start), vdupq_n_u8(colours.arcs[k][p].span)};
    int i = 0;
    for (; i + 16 <= count; i += 16) masksStepNeon<Colours>(rgb + 3 * i, arcs, colours.masks, i);
    if (i == count) return;
    // The rest through a step over a padded copy.
    const int rest = count - i;
    std::uint8_t pixels[3 * 16] = {};
    std::uint8_t restMasks[Colours][16];
    std::uint8_t* restTargets[Colours];
    for (int k = 0; k < Colours; k++) restTargets[k] = restMasks[k];
    std::memcpy(pixels, rgb + 3 * i, 3 * static_cast<std::size_t>(rest));
    masksStepNeon<Colours>(pixels, arcs, restTargets, 0);
    for (int k = 0; k < Colours; k++) std::memcpy(colours.masks[k] + i, restMasks[k], static_cast<std::size_t>(rest));
}

#endif // OF_SIMD_NEON

} // namespace

ofxCvSimd ofxCvSimdLevel() {
#ifdef OF_SIMD_NEON
    return ofxCvSimd::neon;
#else
    return ofHasAvx2() ? ofxCvSimd::avx2 : ofxCvSimd::none;
#endif
}

const char* ofxCvSimdName(ofxCvSimd level) {
    switch (level) {
    case ofxCvSimd::avx2: return "AVX2";
    case ofxCvSimd::neon: return "NEON";
    case ofxCvSimd::none: break;
    }
    return "plain";
}

void ofxCvOrientRgbRows(const std::uint8_t* source, std::size_t sourceStride, std::uint8_t* target,
                        std::size_t targetStride, int width, int height, ofxCvOrientation orientation,
                        ofxCvSimd simd) {
    (void)simd; // only the plain form on other processors
    const bool upsideDown = orientation == ofxCvOrientation::flip || orientation == ofxCvOrientation::rotate180;
    const bool reversed = orientation == ofxCvOrientation::mirror || orientation == ofxCvOrientation::rotate180;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
    if (!upsideDown && !reversed && sourceStride == rowBytes && targetStride == rowBytes) {
        std::memcpy(target, source, rowBytes * static_cast<std::size_t>(std::max(height, 0)));
        return;
    }
    for (int y = 0; y < height; y++, target += targetStride) {
        const std::uint8_t* row = source + sourceStride * static_cast<std::size_t>(upsideDown ? height - 1 - y : y);
        if (!reversed) {
            std::memcpy(target, row, rowBytes);
            continue;
        }
#ifdef OF_SIMD_X86
        if (simd == ofxCvSimd::avx2) {
            mirrorRowAvx2(row, target, width);
            continue;
        }
#endif
#ifdef OF_SIMD_NEON
        if (simd == ofxCvSimd::neon) {
            mirrorRowNeon(row, target, width);
            continue;
        }
#endif
        mirrorRowPlain(row, target, 0, width);
    }
}

void ofxCvRgbToHsvPlanes(const std::uint8_t* rgb, int count, std::uint8_t* hue, std::uint8_t* sat, std::uint8_t* bri,
                         ofxCvSimd simd) {
#ifdef OF_SIMD_X86
    if (simd == ofxCvSimd::avx2) return hsvAvx2(rgb, count, hue, sat, bri);
#endif
#ifdef OF_SIMD_NEON
    if (simd == ofxCvSimd::neon) return hsvNeon(rgb, count, hue, sat, bri);
#endif
    (void)simd;
    hsvPlain(rgb, count, hue, sat, bri);
}

ofxCvByteWindow::ofxCvByteWindow(int low, int high)
    : low(static_cast<std::uint8_t>(std::clamp(low, 0, 255))),
      high(static_cast<std::uint8_t>(std::clamp(high, 0, 255))), empty(low > high || high < 0 || low > 255) {}

ofxCvByteWindow ofxCvByteWindow::circular(int low, int high, int period) {
    if (low > high) return {low, high};
    if (high - low + 1 >= period) return {0, 255};
    const int start = (low % period + period) % period;
    const int end = start + (high - low);
    if (end < period) return {start, end};
    // Wrapped: everything but the gap from the end (past the top) to the start.
    ofxCvByteWindow window(end - period + 1, start - 1);
    window.outside = true;
    return window;
}

void ofxCvWindowMask(const std::uint8_t* first, const std::uint8_t* second, const std::uint8_t* third, int count,
                     const ofxCvByteWindow& firstWindow, const ofxCvByteWindow& secondWindow,
                     const ofxCvByteWindow& thirdWindow, std::uint8_t* mask, bool vector) {
    if (firstWindow.empty || secondWindow.empty || thirdWindow.empty) {
        std::memset(mask, 0, static_cast<std::size_t>(std::max(count, 0)));
        return;
    }
    int i = 0;
#ifdef OF_SIMD_X86
    // v lies in [low, high] exactly when clamping it there leaves it
    // unchanged; an outside window flips the answer.
    const ofxCvByteWindow* windows[3] = {&firstWindow, &secondWindow, &thirdWindow};
    __m128i lows[3], highs[3], flips[3];
    for (int k = 0; k < 3; k++) {
        lows[k] = _mm_set1_epi8(static_cast<char>(windows[k]->low));
        highs[k] = _mm_set1_epi8(static_cast<char>(windows[k]->high));
        flips[k] = _mm_set1_epi8(static_cast<char>(windows[k]->outside ? 0xFF : 0));
    }
    const auto passing = [&](const std::uint8_t* values, int k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
        return _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(_mm_min_epu8(v, highs[k]), lows[k]), v), flips[k]);
    };
    for (; vector && i + 16 <= count; i += 16) {
        const __m128i passes =
            _mm_and_si128(passing(first + i, 0), _mm_and_si128(passing(second + i, 1), passing(third + i, 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + i), passes);
    }
#elif defined(OF_SIMD_NEON)
    // An outside window flips the answer, as in the SSE2 form.
    const ofxCvByteWindow* windows[3] = {&firstWindow, &secondWindow, &thirdWindow};
    uint8x16_t lows[3], highs[3], flips[3];
    for (int k = 0; k < 3; k++) {
        lows[k] = vdupq_n_u8(windows[k]->low);
        highs[k] = vdupq_n_u8(windows[k]->high);
        flips[k] = vdupq_n_u8(windows[k]->outside ? 0xFF : 0);
    }
    const auto passing = [&](const std::uint8_t* values, int k) {
        const uint8x16_t v = vld1q_u8(values);
        return veorq_u8(vandq_u8(vcgeq_u8(v, lows[k]), vcleq_u8(v, highs[k])), flips[k]);
    };
    for (; vector && i + 16 <= count; i += 16)
        vst1q_u8(mask + i, vandq_u8(passing(first + i, 0), vandq_u8(passing(second + i, 1), passing(third + i, 2))));
#else
    (void)vector;
#endif
    for (; i < count; i++)
        mask[i] =
            firstWindow.passes(first[i]) && secondWindow.passes(second[i]) && thirdWindow.passes(third[i]) ? 255 : 0;
}

void ofxCvRgbToHsvMasks(const std::uint8_t* rgb, int count, const ofxCvHsvWindow* windows, int windowCount,
                        std::uint8_t* const* masks, ofxCvSimd simd) {
    if (windowCount < 1 || windowCount > ofxCvMaxHsvWindows || count <= 0) return;
#ifdef OF_SIMD_X86
    if (simd == ofxCvSimd::avx2) {
        const ArcColours colours = arcColoursOf(windows, windowCount, masks, count);
        if (colours.count > 0) masksAvx2<1>(rgb, count, colours);
        return;
    }
#endif
#ifdef OF_SIMD_NEON
    if (simd == ofxCvSimd::neon) {
        const ArcColours colours = arcColoursOf(windows, windowCount, masks, count);
        if (colours.count > 0) masksNeon<1>(rgb, count, colours);
        return;
    }
#endif
    (void)simd;
    masksPlain(rgb, count, windows, windowCount, masks);
}
