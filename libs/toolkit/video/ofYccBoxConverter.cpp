// ofYccBoxConverter: see ofYccBoxConverter.h. The AVX2 functions carry
// their instruction set as a target attribute, so the file builds for
// baseline x86-64; the NEON ones use arm64's base instruction set.
// Layer: video.
#include "ofYccBoxConverter.h"

#include <algorithm>
#include <cmath>

#include "ofBoxShrink.h"
#include "ofSimd.h"

#ifdef OF_SIMD_X86
#include <immintrin.h>
#endif
#ifdef OF_SIMD_NEON
#include <arm_neon.h>
#endif

namespace {

// libjpeg's Y'CbCr to RGB, 16 fraction bits, chroma centred on 128:
// R = Y + 1.402 Cr, G = Y - 0.34414 Cb - 0.71414 Cr, B = Y + 1.772 Cb.
constexpr int redFromCr = 91881, greenFromCb = -22554, greenFromCr = -46802, blueFromCb = 116130;
constexpr int fractionBits = 16, half = 1 << (fractionBits - 1);

// libjpeg's smooth upsampling gives picture column 2c + odd the chroma
// (3 x sum[c] + sum[c -/+ 1] + bias) >> 4 of the vertical sums; the biases
// alternate so that the rounding does not drift one way. With chroma rows
// halved the sums are 3 x nearer row + farther row; with whole chroma rows
// they are 4 x the row, and the biases are libjpeg's 1 and 2 scaled by 4.
struct Biases {
    int even, odd;
};
constexpr Biases halfHeightBiases{8, 7}, fullHeightBiases{4, 8};

// The rows of one row of boxes: picture rows and their chroma sums (see
// ofYccBoxConverter::columnSums; element 0 is the repeated left edge).
struct BoxRows {
    const std::uint8_t* luma[4];
    const std::int16_t* blueSums[4];
    const std::int16_t* redSums[4];
};

std::uint8_t clampToByte(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// The mean as cv::resize(INTER_AREA) rounds it for whole factors: its 2x2
// form adds half and shifts, its general form multiplies by the reciprocal
// in single precision and rounds to nearest even.
int boxMean(int sum, int boxWidth, int rows) {
    if (boxWidth == 2 && rows == 2) return (sum + 2) >> 2;
    return static_cast<int>(std::lrint(static_cast<float>(sum) * (1.0f / static_cast<float>(boxWidth * rows))));
}

int upsampled(const std::int16_t* sums, int column, Biases biases) {
    const int c = column / 2 + 1;
    return column % 2 == 0 ? (3 * sums[c] + sums[c - 1] + biases.even) >> 4
                           : (3 * sums[c] + sums[c + 1] + biases.odd) >> 4;
}

// One output pixel, the plain way: each picture pixel as libjpeg gives it,
// then the rounded mean.
void boxPixel(const BoxRows& rows, int rowCount, int firstColumn, int boxWidth, Biases biases, std::uint8_t* rgb) {
    int sums[3] = {0, 0, 0};
    for (int k = 0; k < rowCount; k++) {
        for (int x = firstColumn; x < firstColumn + boxWidth; x++) {
            const int y = rows.luma[k][x];
            const int cb = upsampled(rows.blueSums[k], x, biases) - 128;
            const int cr = upsampled(rows.redSums[k], x, biases) - 128;
            sums[0] += clampToByte(y + ((redFromCr * cr + half) >> fractionBits));
            sums[1] += clampToByte(y + ((greenFromCb * cb + greenFromCr * cr + half) >> fractionBits));
            sums[2] += clampToByte(y + ((blueFromCb * cb + half) >> fractionBits));
        }
    }
    for (int c = 0; c < 3; c++) rgb[c] = static_cast<std::uint8_t>(boxMean(sums[c], boxWidth, rowCount));
}

#ifdef OF_SIMD_X86

// Byte shuffles that interleave 16 bytes each of R, G and B into 48 bytes of
// RGB: [block][channel], -128 leaving a byte zero.
struct InterleaveShuffles {
    alignas(16) std::int8_t bytes[3][3][16];
};
constexpr InterleaveShuffles makeInterleaveShuffles() {
    InterleaveShuffles shuffles{};
    for (int block = 0; block < 3; block++)
        for (int channel = 0; channel < 3; channel++)
            for (int i = 0; i < 16; i++) {
                const int at = 16 * block + i;
                shuffles.bytes[block][channel][i] = static_cast<std::int8_t>(at % 3 == channel ? at / 3 : -128);
            }
    return shuffles;
}
constexpr InterleaveShuffles interleaveShuffles = makeInterleaveShuffles();

__attribute__((target("avx2"))) inline __m128i placed(__m128i bytes, int block, int channel) {
    return _mm_shuffle_epi8(bytes,
                            _mm_load_si128(reinterpret_cast<const __m128i*>(interleaveShuffles.bytes[block][channel])));
}

__attribute__((target("avx2"))) inline __m128i interleavedBlock(int block, __m128i red, __m128i green, __m128i blue) {
    return _mm_or_si128(_mm_or_si128(placed(red, block, 0), placed(green, block, 1)), placed(blue, block, 2));
}

// Stores `count` (8 or 16) pixels from the low bytes of the three channels.
__attribute__((target("avx2"))) inline void storeInterleaved(__m128i red, __m128i green, __m128i blue, int count,
                                                             std::uint8_t* rgb) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb), interleavedBlock(0, red, green, blue));
    if (count == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 16), interleavedBlock(1, red, green, blue));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 32), interleavedBlock(2, red, green, blue));
    } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb + 16), interleavedBlock(1, red, green, blue));
    }
}

// (x * factor + 2^15) >> 16 for 16-bit x and factor, from the exact
// product's high half and the top bit of its low half.
__attribute__((target("avx2"))) inline __m256i roundedHigh(__m256i x, __m256i factor) {
    return _mm256_add_epi16(_mm256_mulhi_epi16(x, factor), _mm256_srli_epi16(_mm256_mullo_epi16(x, factor), 15));
}

// 3 x sum[c] + sum[c -/+ 1] + bias, >> 4, for 16 chroma samples from c.
__attribute__((target("avx2"))) inline void upsample16(const std::int16_t* sums, __m256i evenBias, __m256i oddBias,
                                                       __m256i& even, __m256i& odd) {
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums));
    const __m256i middle = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + 1));
    const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + 2));
    const __m256i triple = _mm256_add_epi16(middle, _mm256_add_epi16(middle, middle));
    even = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(triple, left), evenBias), 4);
    odd = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(triple, right), oddBias), 4);
}

// Adds the clamped R, G and B of 16 pixels (16-bit lanes, values 0..255) to
// the sums. The factors past the 16-bit range are split into a whole
// multiple and a rest: 1.402 = 1 + 26345 / 2^16, 1.772 = 2 - 14942 / 2^16,
// and G's Cr term -0.71414 = -1 + 18734 / 2^16, added to the Cb term
// before the one rounding as libjpeg does.
__attribute__((target("avx2"))) inline void addPixels(__m256i luma, __m256i blue, __m256i red, __m256i& redSum,
                                                      __m256i& greenSum, __m256i& blueSum) {
    const __m256i centre = _mm256_set1_epi16(128), zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
    const __m256i redRest = _mm256_set1_epi16(redFromCr - 65536), blueRest = _mm256_set1_epi16(blueFromCb - 131072);
    const __m256i greenFactors = _mm256_set1_epi32(
        static_cast<int>((static_cast<unsigned>(greenFromCr + 65536) << 16) | static_cast<std::uint16_t>(greenFromCb)));
    const __m256i rounding = _mm256_set1_epi32(half);
    const __m256i cb = _mm256_sub_epi16(blue, centre), cr = _mm256_sub_epi16(red, centre);
    const __m256i redOffset = _mm256_add_epi16(cr, roundedHigh(cr, redRest));
    const __m256i blueOffset = _mm256_add_epi16(_mm256_add_epi16(cb, cb), roundedHigh(cb, blueRest));
    const __m256i greenLow = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(cb, cr), greenFactors), rounding), fractionBits);
    const __m256i greenHigh = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(cb, cr), greenFactors), rounding), fractionBits);
    const __m256i greenOffset = _mm256_sub_epi16(_mm256_packs_epi32(greenLow, greenHigh), cr);
    redSum = _mm256_add_epi16(redSum, _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(luma, redOffset), zero), top));
    greenSum =
        _mm256_add_epi16(greenSum, _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(luma, greenOffset), zero), top));
    blueSum =
        _mm256_add_epi16(blueSum, _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(luma, blueOffset), zero), top));
}

// The means of box sums as bytes (low bytes of the result). BoxWidth 2: 16
// sums in 16-bit lanes; BoxWidth 4: pairs of lanes make 8 boxes.
__attribute__((target("avx2"))) inline __m256i roundedMeans(__m256i sums, int count) {
    return _mm256_cvtps_epi32(
        _mm256_mul_ps(_mm256_cvtepi32_ps(sums), _mm256_set1_ps(1.0f / static_cast<float>(count))));
}

template <int BoxWidth, int Rows> __attribute__((target("avx2"))) inline __m128i meansOf(__m256i sums) {
    constexpr int count = BoxWidth * Rows;
    if constexpr (BoxWidth == 2 && Rows == 2) {
        const __m256i means = _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(2)), 2);
        return _mm_packus_epi16(_mm256_castsi256_si128(means), _mm256_extracti128_si256(means, 1));
    } else if constexpr (BoxWidth == 2) {
        const __m256i low = roundedMeans(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(sums)), count);
        const __m256i high = roundedMeans(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(sums, 1)), count);
        const __m256i means = _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
        return _mm_packus_epi16(_mm256_castsi256_si128(means), _mm256_extracti128_si256(means, 1));
    } else {
        const __m256i means = roundedMeans(_mm256_madd_epi16(sums, _mm256_set1_epi16(1)), count);
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(means), _mm256_extracti128_si256(means, 1));
        return _mm_packus_epi16(words, words);
    }
}

// One row of boxes, 16 chroma samples (32 picture columns) at a time while
// whole ones remain; returns the number of boxes done.
template <int BoxWidth, int Rows> __attribute__((target("avx2"))) int
convertRowAvx2(const BoxRows& rows, int chromaWidth, Biases biases, std::uint8_t* rgb) {
    const __m256i evenBias = _mm256_set1_epi16(static_cast<short>(biases.even));
    const __m256i oddBias = _mm256_set1_epi16(static_cast<short>(biases.odd));
    const __m256i lowBytes = _mm256_set1_epi16(0xFF);
    constexpr int boxesPerStep = 32 / BoxWidth;
    int c = 0;
    for (; c + 16 <= chromaWidth; c += 16, rgb += 3 * boxesPerStep) {
        __m256i red = _mm256_setzero_si256(), green = red, blue = red;
        for (int k = 0; k < Rows; k++) {
            __m256i blueEven, blueOdd, redEven, redOdd;
            upsample16(rows.blueSums[k] + c, evenBias, oddBias, blueEven, blueOdd);
            upsample16(rows.redSums[k] + c, evenBias, oddBias, redEven, redOdd);
            const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows.luma[k] + 2 * c));
            addPixels(_mm256_and_si256(luma, lowBytes), blueEven, redEven, red, green, blue);
            addPixels(_mm256_srli_epi16(luma, 8), blueOdd, redOdd, red, green, blue);
        }
        storeInterleaved(meansOf<BoxWidth, Rows>(red), meansOf<BoxWidth, Rows>(green), meansOf<BoxWidth, Rows>(blue),
                         boxesPerStep, rgb);
    }
    return c * 2 / BoxWidth;
}

// sums[c + 1] = 3 x near[c] + far[c] for the first whole steps of c;
// returns the number of columns done.
__attribute__((target("avx2"))) int sumColumnsFast(const std::uint8_t* near, const std::uint8_t* far, int count,
                                                   std::int16_t* sums) {
    int c = 0;
    for (; c + 16 <= count; c += 16) {
        const __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(near + c)));
        const __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(far + c)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + 1 + c),
                            _mm256_add_epi16(_mm256_add_epi16(a, _mm256_add_epi16(a, a)), b));
    }
    return c;
}

template <int BoxWidth, int Rows> struct VectorForm {
    static constexpr auto function = convertRowAvx2<BoxWidth, Rows>;
};

#endif // OF_SIMD_X86

#ifdef OF_SIMD_NEON

// The AVX2 form's arithmetic in 8 lanes, 8 boxes a step: a box 2 wide
// takes one group of 8 chroma samples (16 picture columns), a box 4 wide
// two. The sums per lane are those of one chroma sample's two columns.

// 3 x sum[c] + sum[c -/+ 1] + bias, >> 4, for 8 chroma samples from c.
inline void upsample8(const std::int16_t* sums, int16x8_t evenBias, int16x8_t oddBias, int16x8_t& even,
                      int16x8_t& odd) {
    const int16x8_t middle = vld1q_s16(sums + 1);
    even = vshrq_n_s16(vaddq_s16(vmlaq_n_s16(vld1q_s16(sums), middle, 3), evenBias), 4);
    odd = vshrq_n_s16(vaddq_s16(vmlaq_n_s16(vld1q_s16(sums + 2), middle, 3), oddBias), 4);
}

// (x * factor + 2^15) >> 16 for 16-bit x and factor.
inline int16x8_t roundedHigh(int16x8_t x, std::int16_t factor) {
    return vrshrn_high_n_s32(vrshrn_n_s32(vmull_n_s16(vget_low_s16(x), factor), 16), vmull_high_n_s16(x, factor), 16);
}

// Adds the R, G and B of 8 pixels, clamped to 0..255 by the saturating
// narrowing, to the sums; the factors split as in the AVX2 form.
inline void addPixels(uint8x8_t luma, int16x8_t blue, int16x8_t red, uint16x8_t& redSum, uint16x8_t& greenSum,
                      uint16x8_t& blueSum) {
    const int16x8_t y = vreinterpretq_s16_u16(vmovl_u8(luma));
    const int16x8_t cb = vsubq_s16(blue, vdupq_n_s16(128)), cr = vsubq_s16(red, vdupq_n_s16(128));
    const int16x8_t redOffset = vaddq_s16(cr, roundedHigh(cr, redFromCr - 65536));
    const int16x8_t blueOffset = vaddq_s16(vaddq_s16(cb, cb), roundedHigh(cb, blueFromCb - 131072));
    constexpr std::int16_t greenRest = greenFromCr + 65536;
    const int32x4_t greenLow = vmlal_n_s16(vmull_n_s16(vget_low_s16(cb), greenFromCb), vget_low_s16(cr), greenRest);
    const int32x4_t greenHigh = vmlal_high_n_s16(vmull_high_n_s16(cb, greenFromCb), cr, greenRest);
    const int16x8_t greenOffset =
        vsubq_s16(vrshrn_high_n_s32(vrshrn_n_s32(greenLow, fractionBits), greenHigh, fractionBits), cr);
    redSum = vaddw_u8(redSum, vqmovun_s16(vaddq_s16(y, redOffset)));
    greenSum = vaddw_u8(greenSum, vqmovun_s16(vaddq_s16(y, greenOffset)));
    blueSum = vaddw_u8(blueSum, vqmovun_s16(vaddq_s16(y, blueOffset)));
}

template <int BoxWidth, int Rows> inline uint8x8_t meansOf(const uint16x8_t (&sums)[BoxWidth / 2]) {
    if constexpr (BoxWidth == 2 && Rows == 2)
        return vrshrn_n_u16(sums[0], 2);
    else
        return ofBoxMeansNeon(ofBoxSumsNeon<BoxWidth>(sums), 1.0f / static_cast<float>(BoxWidth * Rows));
}

// One row of boxes, 8 boxes at a time while whole steps remain; returns the
// number of boxes done.
template <int BoxWidth, int Rows>
int convertRowNeon(const BoxRows& rows, int chromaWidth, Biases biases, std::uint8_t* rgb) {
    constexpr int groups = BoxWidth / 2;
    const int16x8_t evenBias = vdupq_n_s16(static_cast<std::int16_t>(biases.even));
    const int16x8_t oddBias = vdupq_n_s16(static_cast<std::int16_t>(biases.odd));
    int c = 0;
    for (; c + 8 * groups <= chromaWidth; c += 8 * groups, rgb += 24) {
        uint16x8_t red[groups], green[groups], blue[groups];
        for (int g = 0; g < groups; g++) red[g] = green[g] = blue[g] = vdupq_n_u16(0);
        for (int k = 0; k < Rows; k++) {
            for (int g = 0; g < groups; g++) {
                const int from = c + 8 * g;
                int16x8_t blueEven, blueOdd, redEven, redOdd;
                upsample8(rows.blueSums[k] + from, evenBias, oddBias, blueEven, blueOdd);
                upsample8(rows.redSums[k] + from, evenBias, oddBias, redEven, redOdd);
                const uint8x8x2_t luma = vld2_u8(rows.luma[k] + 2 * from);
                addPixels(luma.val[0], blueEven, redEven, red[g], green[g], blue[g]);
                addPixels(luma.val[1], blueOdd, redOdd, red[g], green[g], blue[g]);
            }
        }
        vst3_u8(rgb, {{meansOf<BoxWidth, Rows>(red), meansOf<BoxWidth, Rows>(green), meansOf<BoxWidth, Rows>(blue)}});
    }
    return c * 2 / BoxWidth;
}

// As the AVX2 form: the first whole steps of 16 columns; returns how many.
int sumColumnsFast(const std::uint8_t* near, const std::uint8_t* far, int count, std::int16_t* sums) {
    const uint8x16_t three = vdupq_n_u8(3);
    int c = 0;
    for (; c + 16 <= count; c += 16) {
        const uint8x16_t a = vld1q_u8(near + c), b = vld1q_u8(far + c);
        vst1q_s16(sums + 1 + c,
                  vreinterpretq_s16_u16(vmlal_u8(vmovl_u8(vget_low_u8(b)), vget_low_u8(a), vget_low_u8(three))));
        vst1q_s16(sums + 9 + c, vreinterpretq_s16_u16(vmlal_high_u8(vmovl_high_u8(b), a, three)));
    }
    return c;
}

template <int BoxWidth, int Rows> struct VectorForm {
    static constexpr auto function = convertRowNeon<BoxWidth, Rows>;
};

#endif // OF_SIMD_NEON

#if defined(OF_SIMD_X86) || defined(OF_SIMD_NEON)
// sums[c + 1] = 3 x near[c] + far[c] for c < count, and the edges repeated.
void sumColumns(const std::uint8_t* near, const std::uint8_t* far, int count, std::int16_t* sums) {
    for (int c = sumColumnsFast(near, far, count, sums); c < count; c++)
        sums[1 + c] = static_cast<std::int16_t>(3 * near[c] + far[c]);
    sums[0] = sums[1];
    sums[count + 1] = sums[count];
}
#endif

} // namespace

bool ofYccBoxConverter::handles(int width, int height, int outputWidth, int outputHeight) {
    // libjpeg upsamples chroma of 1 or 2 samples across by repeating it.
    return ofIsBoxShrink(width, height, outputWidth, outputHeight) && width / 2 > 2;
}

void ofYccBoxConverter::convert(const ofYccPlanes& planes, std::uint8_t* rgb, int outputWidth, int outputHeight) {
#if defined(OF_SIMD_X86) || defined(OF_SIMD_NEON)
    const int boxWidth = planes.width / outputWidth, rowCount = planes.height / outputHeight;
    const int chromaWidth = planes.width / 2;
    const int chromaHeight = planes.chromaHalfHeight ? (planes.height + 1) / 2 : planes.height;
    const Biases biases = planes.chromaHalfHeight ? halfHeightBiases : fullHeightBiases;
    const auto convertRow = ofBoxShrinkForm<VectorForm>(boxWidth, rowCount);
    const std::size_t padded = static_cast<std::size_t>(chromaWidth) + 2;
    columnSums_.resize(2 * 4 * padded);

    for (int oy = 0; oy < outputHeight; oy++) {
        BoxRows rows{};
        for (int k = 0; k < rowCount; k++) {
            const int y = oy * rowCount + k;
            int near = y, far = y;
            if (planes.chromaHalfHeight) {
                near = y / 2;
                far = std::clamp(y % 2 == 0 ? near - 1 : near + 1, 0, chromaHeight - 1);
            }
            std::int16_t* blueSums = columnSums_.data() + 2 * k * padded;
            std::int16_t* redSums = blueSums + padded;
            sumColumns(planes.blue + near * planes.chromaStride, planes.blue + far * planes.chromaStride, chromaWidth,
                       blueSums);
            sumColumns(planes.red + near * planes.chromaStride, planes.red + far * planes.chromaStride, chromaWidth,
                       redSums);
            rows.luma[k] = planes.luma + y * planes.lumaStride;
            rows.blueSums[k] = blueSums;
            rows.redSums[k] = redSums;
        }
        std::uint8_t* out = rgb + static_cast<std::size_t>(oy) * outputWidth * 3;
        for (int ox = convertRow(rows, chromaWidth, biases, out); ox < outputWidth; ox++)
            boxPixel(rows, rowCount, ox * boxWidth, boxWidth, biases, out + 3 * ox);
    }
#else
    (void)planes, (void)rgb, (void)outputWidth, (void)outputHeight;
#endif
}
