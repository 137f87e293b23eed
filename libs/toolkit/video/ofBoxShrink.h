// ofBoxShrink: the picture sizes that the one-pass box converters
// (ofYuyvBoxConverter, ofYccBoxConverter) take, the processor they need, the
// one table that picks a converter's form for the box size, and the last
// step their NEON forms share.
// Layer: video.
#pragma once

#include "ofSimd.h"

#ifdef OF_SIMD_NEON
#include <arm_neon.h>
#endif

// True when the picture is exactly fx x fy times the output, fx 2 or 4 and
// fy 1 to 4, and the processor runs the converters' fast passes (AVX2 on
// x86-64, every arm64).
inline bool ofIsBoxShrink(int width, int height, int outputWidth, int outputHeight) {
    if (outputWidth <= 0 || outputHeight <= 0 || width % outputWidth != 0 || height % outputHeight != 0) return false;
    const int fx = width / outputWidth, fy = height / outputHeight;
    return (fx == 2 || fx == 4) && fy >= 1 && fy <= 4 && ofHasVectorPasses();
}

// Form<fx, fy>::function for a box of fx x fy, one of the sizes
// ofIsBoxShrink accepts. The forms are instances of one template with the box
// fixed at compile time, so that their loops unroll.
template <template <int, int> class Form> auto ofBoxShrinkForm(int boxWidth, int boxHeight) {
    static constexpr decltype(Form<2, 1>::function) forms[2][4] = {
        {Form<2, 1>::function, Form<2, 2>::function, Form<2, 3>::function, Form<2, 4>::function},
        {Form<4, 1>::function, Form<4, 2>::function, Form<4, 3>::function, Form<4, 4>::function},
    };
    return forms[boxWidth / 4][boxHeight - 1];
}

#ifdef OF_SIMD_NEON
// The NEON forms make 8 boxes a step from 16-bit sums per pair of picture
// columns ([k]: pairs 8k to 8k + 7). The box sums in 32-bit lanes: a box 2
// wide is one pair, a box 4 wide two neighbouring ones.
template <int BoxWidth> inline uint32x4x2_t ofBoxSumsNeon(const uint16x8_t (&pairSums)[BoxWidth / 2]) {
    if constexpr (BoxWidth == 2)
        return {{vmovl_u16(vget_low_u16(pairSums[0])), vmovl_high_u16(pairSums[0])}};
    else
        return {{vpaddlq_u16(pairSums[0]), vpaddlq_u16(pairSums[1])}};
}

// The 8 means sum x scale, rounded to nearest even in single precision as
// the AVX2 forms and cv::resize(INTER_AREA) round them, as bytes.
inline uint8x8_t ofBoxMeansNeon(uint32x4x2_t sums, float scale) {
    const auto mean = [scale](uint32x4_t sum) { return vcvtnq_s32_f32(vmulq_n_f32(vcvtq_f32_u32(sum), scale)); };
    return vqmovn_u16(vcombine_u16(vqmovun_s32(mean(sums.val[0])), vqmovun_s32(mean(sums.val[1]))));
}
#endif
