// ofYuyvBoxConverter: see ofYuyvBoxConverter.h. The AVX2 function carries
// its instruction set as a target attribute, so the file builds for
// baseline x86-64.
// Layer: video.
#include "ofYuyvBoxConverter.h"

#include <algorithm>
#include <cstring>

#include "ofBoxShrink.h"
#include "ofSimd.h"

#ifdef OF_SIMD_X86
#include <immintrin.h>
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

#ifdef OF_SIMD_X86

// The lanes hold 16-bit values with a source byte in the high half (v << 8).
// Luma: (Y - 16) << 8 is unsigned, and _mm256_mulhi_epu16 by the coefficient
// times 2^13 gives (Y - 16) times the coefficient in 1/32 steps. Chroma:
// (C - 128) << 8 is signed, and _mm256_mulhrs_epi16 by the coefficient times
// 2^12 gives the same steps.
constexpr short lumaFactor(int coefficient) { return static_cast<short>((coefficient + 64) >> 7); }
constexpr short chromaFactor(int coefficient) { return static_cast<short>((coefficient + 128) >> 8); }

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

// PairsPerBox 1 (boxes 2 pixels wide) or 2 (4 wide) and Rows (1 to 4) are
// fixed at compile time, so that the loops unroll and the sums stay in registers. Per row, the clamped R, G and B of 16
// pixels are added in 16-bit lanes (4 rows of 255 * 32 still fit); the pairs
// are summed into 32-bit lanes once per box.
template <int PairsPerBox, int Rows> __attribute__((target("avx2"))) void
convertAvx2(const std::uint8_t* yuyv, std::size_t stride, std::uint8_t* rgb, int outputWidth, int outputHeight) {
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
    std::uint8_t* const rgbEnd = rgb + static_cast<std::size_t>(outputWidth) * outputHeight * 3;
    constexpr std::size_t boxBytes = PairsPerBox * 4;

    for (int oy = 0; oy < outputHeight; oy++) {
        const std::uint8_t* sourceRow = yuyv + static_cast<std::size_t>(oy) * Rows * stride;
        std::uint8_t* out = rgb + static_cast<std::size_t>(oy) * outputWidth * 3;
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
                boxRed =
                    _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(boxRed, _mm256_madd_epi16(red[1], ones)), pairOrder);
                boxGreen = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(boxGreen, _mm256_madd_epi16(green[1], ones)),
                                                       pairOrder);
                boxBlue = _mm256_permutevar8x32_epi32(_mm256_hadd_epi32(boxBlue, _mm256_madd_epi16(blue[1], ones)),
                                                      pairOrder);
            }
            const __m256i blueMean = meanOf(boxBlue, toMean);
            const __m256i bytes = _mm256_shuffle_epi8(
                _mm256_packus_epi16(_mm256_packus_epi32(meanOf(boxRed, toMean), meanOf(boxGreen, toMean)),
                                    _mm256_packus_epi32(blueMean, blueMean)),
                interleave);
            // Each half stores 16 bytes, 4 of them beyond its pixels; the next
            // store covers those, except past the very end of the output.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
            if (out + 28 <= rgbEnd) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm256_extracti128_si256(bytes, 1));
            } else {
                alignas(16) std::uint8_t last[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(last), _mm256_extracti128_si256(bytes, 1));
                std::memcpy(out + 12, last, 12);
            }
        }
        for (; ox < outputWidth; ox++, out += 3) boxPixel(sourceRow + ox * boxBytes, stride, PairsPerBox, Rows, out);
    }
}

template <int BoxWidth, int Rows> struct Avx2Form { static constexpr auto function = convertAvx2<BoxWidth / 2, Rows>; };

#endif // OF_SIMD_X86

} // namespace

bool ofYuyvBoxConverter::handles(int width, int height, int outputWidth, int outputHeight) {
    return ofIsBoxShrink(width, height, outputWidth, outputHeight);
}

void ofYuyvBoxConverter::convert(const std::uint8_t* yuyv, std::size_t stride, int width, int height, std::uint8_t* rgb,
                                 int outputWidth, int outputHeight) {
#ifdef OF_SIMD_X86
    ofBoxShrinkForm<Avx2Form>(width / outputWidth, height / outputHeight)(yuyv, stride, rgb, outputWidth, outputHeight);
#else
    (void)yuyv, (void)stride, (void)width, (void)height, (void)rgb, (void)outputWidth, (void)outputHeight;
#endif
}
