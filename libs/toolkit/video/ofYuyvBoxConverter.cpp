// ofYuyvBoxConverter: see ofYuyvBoxConverter.h. The AVX2 function carries
// its instruction set as a target attribute, so the file builds for
// baseline x86-64; the NEON one uses arm64's base instruction set.
// Layer: video.
#include "ofYuyvBoxConverter.h"

#include <algorithm>
#include <cstring>

#include "ofBoxShrink.h"
#include "ofSimd.h"

#ifdef OF_SIMD_X86
#include <immintrin.h>
#endif
#ifdef OF_SIMD_NEON
#include <arm_neon.h>
#endif

namespace {

// cv::cvtColor's YUV to RGB coefficients (BT.601, Y from 16), 20 fraction bits.
constexpr int shift = 20;
constexpr int fromY = 1220542, redFromV = 1673527, greenFromV = -852492, greenFromU = -409993, blueFromU = 2116026;

std::uint8_t toByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// One output pixel, the plain way: OpenCV's conversion of each source
// pixel, then the rounded mean.
void boxPixel(const std::uint8_t* yuyv, std::size_t stride, int pairsPerBox, int rows, std::uint8_t* rgb) {
    int sums[3] = {0, 0, 0};
    for (int row = 0; row < rows; row++) {
        const std::uint8_t* pair = yuyv + row * stride;
        for (int k = 0; k < pairsPerBox; k++, pair += 4) {
            const int u = pair[1] - 128, v = pair[3] - 128, half = 1 << (shift - 1);
            for (int luma : {pair[0], pair[2]}) {
                const int y = std::max(luma - 16, 0) * fromY + half;
                sums[0] += toByte((y + redFromV * v) >> shift);
                sums[1] += toByte((y + greenFromV * v + greenFromU * u) >> shift);
                sums[2] += toByte((y + blueFromU * u) >> shift);
            }
        }
    }
    const int count = 2 * pairsPerBox * rows;
    for (int c = 0; c < 3; c++) rgb[c] = static_cast<std::uint8_t>((sums[c] + count / 2) / count);
}

// The vector forms' 16-bit arithmetic: values in 1/32 steps, a source byte
// in the high half of a lane (v << 8). Luma: (Y - 16) << 8 is unsigned, and
// its high half times the coefficient times 2^13 gives (Y - 16) times the
// coefficient in 1/32 steps. Chroma: (C - 128) << 8 is signed, and its
// rounded high half times 2 times the coefficient times 2^12 (AVX2's
// mulhrs, NEON's sqrdmulh) gives the same steps.
constexpr short lumaFactor(int coefficient) { return static_cast<short>((coefficient + 64) >> 7); }
constexpr short chromaFactor(int coefficient) { return static_cast<short>((coefficient + 128) >> 8); }

#ifdef OF_SIMD_X86

// The shuffles that put Y, U or V of each pixel (pair) into a high byte.
alignas(32) const std::int8_t pickLuma[32] = {-1, 0, -1, 2, -1, 4, -1, 6, -1, 8, -1, 10, -1, 12, -1, 14,
                                              -1, 0, -1, 2, -1, 4, -1, 6, -1, 8, -1, 10, -1, 12, -1, 14};
alignas(32) const std::int8_t pickU[32] = {-1, 1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13,
                                           -1, 1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13};
alignas(32) const std::int8_t pickV[32] = {-1, 3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15,
                                           -1, 3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15};

__attribute__((target("avx2"))) inline __m256i loadShuffle(const std::int8_t* bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// The mean of a box from its sum.
__attribute__((target("avx2"))) inline __m256i meanOf(__m256i sum, __m256 toMean) {
    return _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(sum), toMean));
}

// One row of boxes, 8 at a time while whole steps remain; returns the
// number of boxes done. No store passes `end`, the end of the whole output.
// PairsPerBox 1 (boxes 2 pixels wide) or 2 (4 wide) and Rows (1 to 4) are
// fixed at compile time, so that the loops unroll and the sums stay in registers. Per row, the clamped R, G and B of 16
// pixels are added in 16-bit lanes (4 rows of 255 * 32 still fit); the pairs
// are summed into 32-bit lanes once per box.
template <int PairsPerBox, int Rows>
__attribute__((target("avx2"))) int convertRowAvx2(const std::uint8_t* sourceRow, std::size_t stride, std::uint8_t* out,
                                                   int outputWidth, const std::uint8_t* end) {
    const __m256i lumaBytes = loadShuffle(pickLuma), uBytes = loadShuffle(pickU), vBytes = loadShuffle(pickV);
    const __m256i black = _mm256_set1_epi16(16 << 8), signFlip = _mm256_set1_epi16(-0x8000);
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255 * 32), ones = _mm256_set1_epi16(1);
    const __m256i yFactor = _mm256_set1_epi16(lumaFactor(fromY));
    const __m256i rv = _mm256_set1_epi16(chromaFactor(redFromV)), gv = _mm256_set1_epi16(chromaFactor(greenFromV));
    const __m256i gu = _mm256_set1_epi16(chromaFactor(greenFromU)), bu = _mm256_set1_epi16(chromaFactor(blueFromU));
    // From sums of 1/32 steps over the box to the rounded mean.
    const __m256 toMean = _mm256_set1_ps(1.0f / (32.0f * 2 * PairsPerBox * Rows));
    // After the pair sums of 2-pair boxes the pixels come in the order 0 1 4 5 | 2 3 6 7.
    const __m256i pairOrder = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    // R0-3 G0-3 B0-3 B0-3 per half to R G B interleaved in bytes 0..11.
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9,
                                                2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    constexpr std::size_t boxBytes = PairsPerBox * 4;
    int ox = 0;
    for (; ox + 8 <= outputWidth; ox += 8, out += 24) {
        // [k]: the k-th 32 bytes (8 pairs) of each row of the boxes.
        __m256i red[PairsPerBox], green[PairsPerBox], blue[PairsPerBox];
        for (int k = 0; k < PairsPerBox; k++) red[k] = green[k] = blue[k] = zero;
        const std::uint8_t* block = sourceRow + ox * boxBytes;
        for (int row = 0; row < Rows; row++, block += stride) {
            for (int k = 0; k < PairsPerBox; k++) {
                const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * k));
                const __m256i y =
                    _mm256_mulhi_epu16(_mm256_subs_epu16(_mm256_shuffle_epi8(x, lumaBytes), black), yFactor);
                const __m256i u = _mm256_xor_si256(_mm256_shuffle_epi8(x, uBytes), signFlip);
                const __m256i v = _mm256_xor_si256(_mm256_shuffle_epi8(x, vBytes), signFlip);
                const __m256i r = _mm256_add_epi16(y, _mm256_mulhrs_epi16(v, rv));
                const __m256i g =
                    _mm256_add_epi16(y, _mm256_add_epi16(_mm256_mulhrs_epi16(v, gv), _mm256_mulhrs_epi16(u, gu)));
                const __m256i b = _mm256_add_epi16(y, _mm256_mulhrs_epi16(u, bu));
                red[k] = _mm256_add_epi16(red[k], _mm256_min_epi16(_mm256_max_epi16(r, zero), top));
                green[k] = _mm256_add_epi16(green[k], _mm256_min_epi16(_mm256_max_epi16(g, zero), top));
                blue[k] = _mm256_add_epi16(blue[k], _mm256_min_epi16(_mm256_max_epi16(b, zero), top));
            }
        }
        __m256i boxRed = _mm256_madd_epi16(red[0], ones), boxGreen = _mm256_madd_epi16(green[0], ones),
                boxBlue = _mm256_madd_epi16(blue[0], ones);
        if constexpr (PairsPerBox == 2) {
            boxRed = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(boxRed, _mm256_madd_epi16(red[1], ones)), pairOrder);
            boxGreen =
                _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(boxGreen, _mm256_madd_epi16(green[1], ones)), pairOrder);
            boxBlue =
                _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(boxBlue, _mm256_madd_epi16(blue[1], ones)), pairOrder);
        }
        const __m256i blueMean = meanOf(boxBlue, toMean);
        const __m256i bytes = _mm256_shuffle_epi8(
            _mm256_packus_epi16(_mm256_packus_epi32(meanOf(boxRed, toMean), meanOf(boxGreen, toMean)),
                                _mm256_packus_epi32(blueMean, blueMean)),
            interleave);
        // Each half stores 16 bytes, 4 of them beyond its pixels; the next
        // store covers those, except past the very end of the output.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
        if (out + 28 <= end) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(bytes, 1));
        } else {
            alignas(16) std::uint8_t last[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm256_extracti128_si256(bytes, 1));
            std::memcpy(out + 12, last, 12);
        }
    }
    return ox;
}

template <int BoxWidth, int Rows> struct VectorForm {
    static constexpr auto function = convertRowAvx2<BoxWidth / 2, Rows>;
};

#endif // OF_SIMD_X86

#ifdef OF_SIMD_NEON

// The AVX2 form's steps, so its bytes, 8 pairs of pixels at a time. The
// luma's high half ((Y - 16) x lumaFactor) >> 8 is taken in two 8-bit
// products: whole x (Y - 16) + ((rest x (Y - 16)) >> 8), exact since the
// whole part's product is a multiple of 256.
constexpr int lumaWhole = lumaFactor(fromY) >> 8, lumaRest = lumaFactor(fromY) & 255;

// Adds the clamped R, G and B of 8 pairs (Y0 U Y1 V, one plane each) to the
// sums of the pairs, in 1/32 steps; 4 rows of 2 x 255 x 32 fit in 16 bits.
inline void addPairs(uint8x8x4_t pairs, uint16x8_t& redSum, uint16x8_t& greenSum, uint16x8_t& blueSum) {
    const auto luma = [](uint8x8_t y) {
        const uint8x8_t above = vqsub_u8(y, vdup_n_u8(16));
        return vreinterpretq_s16_u16(
            vsraq_n_u16(vmull_u8(above, vdup_n_u8(lumaWhole)), vmull_u8(above, vdup_n_u8(lumaRest)), 8));
    };
    const auto chroma = [](uint8x8_t c) { return vshll_n_s8(vreinterpret_s8_u8(veor_u8(c, vdup_n_u8(0x80))), 8); };
    const int16x8_t y0 = luma(pairs.val[0]), u = chroma(pairs.val[1]), y1 = luma(pairs.val[2]),
                    v = chroma(pairs.val[3]);
    const auto add = [y0, y1](uint16x8_t& sum, int16x8_t term) {
        const auto clamped = [](int16x8_t x) {
            return vreinterpretq_u16_s16(vminq_s16(vmaxq_s16(x, vdupq_n_s16(0)), vdupq_n_s16(255 * 32)));
        };
        sum = vaddq_u16(sum, vaddq_u16(clamped(vaddq_s16(y0, term)), clamped(vaddq_s16(y1, term))));
    };
    add(redSum, vqrdmulhq_n_s16(v, chromaFactor(redFromV)));
    add(greenSum,
        vaddq_s16(vqrdmulhq_n_s16(v, chromaFactor(greenFromV)), vqrdmulhq_n_s16(u, chromaFactor(greenFromU))));
    add(blueSum, vqrdmulhq_n_s16(u, chromaFactor(blueFromU)));
}

// As the AVX2 form: one row of boxes, 8 a step; its stores stay in the
// boxes' own bytes.
template <int PairsPerBox, int Rows> int convertRowNeon(const std::uint8_t* sourceRow, std::size_t stride,
                                                        std::uint8_t* out, int outputWidth,
                                                        const std::uint8_t* /*end*/) {
    const float toMean = 1.0f / (32.0f * 2 * PairsPerBox * Rows);
    int ox = 0;
    for (; ox + 8 <= outputWidth; ox += 8, out += 24) {
        uint16x8_t red[PairsPerBox], green[PairsPerBox], blue[PairsPerBox];
        for (int k = 0; k < PairsPerBox; k++) red[k] = green[k] = blue[k] = vdupq_n_u16(0);
        const std::uint8_t* block = sourceRow + ox * PairsPerBox * 4;
        for (int row = 0; row < Rows; row++, block += stride) {
            if constexpr (PairsPerBox == 1) {
                addPairs(vld4_u8(block), red[0], green[0], blue[0]);
            } else {
                const uint8x16x4_t pairs = vld4q_u8(block);
                addPairs({{vget_low_u8(pairs.val[0]), vget_low_u8(pairs.val[1]), vget_low_u8(pairs.val[2]),
                           vget_low_u8(pairs.val[3])}},
                         red[0], green[0], blue[0]);
                addPairs({{vget_high_u8(pairs.val[0]), vget_high_u8(pairs.val[1]), vget_high_u8(pairs.val[2]),
                           vget_high_u8(pairs.val[3])}},
                         red[1], green[1], blue[1]);
            }
        }
        constexpr int boxWidth = 2 * PairsPerBox;
        vst3_u8(out, {{ofBoxMeansNeon(ofBoxSumsNeon<boxWidth>(red), toMean),
                       ofBoxMeansNeon(ofBoxSumsNeon<boxWidth>(green), toMean),
                       ofBoxMeansNeon(ofBoxSumsNeon<boxWidth>(blue), toMean)}});
    }
    return ox;
}

template <int BoxWidth, int Rows> struct VectorForm {
    static constexpr auto function = convertRowNeon<BoxWidth / 2, Rows>;
};

#endif // OF_SIMD_NEON

} // namespace

bool ofYuyvBoxConverter::handles(int width, int height, int outputWidth, int outputHeight) {
    return ofIsBoxShrink(width, height, outputWidth, outputHeight);
}

void ofYuyvBoxConverter::convert(const std::uint8_t* yuyv, std::size_t stride, int width, int height, std::uint8_t* rgb,
                                 int outputWidth, int outputHeight) {
#if defined(OF_SIMD_X86) || defined(OF_SIMD_NEON)
    const int boxWidth = width / outputWidth, rowCount = height / outputHeight;
    const auto convertRow = ofBoxShrinkForm<VectorForm>(boxWidth, rowCount);
    const std::uint8_t* const end = rgb + static_cast<std::size_t>(outputWidth) * outputHeight * 3;
    for (int oy = 0; oy < outputHeight; oy++) {
        const std::uint8_t* sourceRow = yuyv + static_cast<std::size_t>(oy) * rowCount * stride;
        std::uint8_t* out = rgb + static_cast<std::size_t>(oy) * outputWidth * 3;
        for (int ox = convertRow(sourceRow, stride, out, outputWidth, end); ox < outputWidth; ox++)
            boxPixel(sourceRow + ox * boxWidth * 2, stride, boxWidth / 2, rowCount, out + 3 * ox);
    }
#else
    (void)yuyv, (void)stride, (void)width, (void)height, (void)rgb, (void)outputWidth, (void)outputHeight;
#endif
}
