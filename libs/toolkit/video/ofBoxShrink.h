// ofBoxShrink: the picture sizes that the one-pass box converters
// (ofYuyvBoxConverter, ofYccBoxConverter) take, the processor they need, and
// the one table that picks a converter's form for the box size.
// Layer: video.
#pragma once

#include "ofSimd.h"

// True when the picture is exactly fx x fy times the output, fx 2 or 4 and
// fy 1 to 4, and the processor has AVX2 (the converters' fast passes).
inline bool ofIsBoxShrink(int width, int height, int outputWidth, int outputHeight) {
    if (outputWidth <= 0 || outputHeight <= 0 || width % outputWidth != 0 || height % outputHeight != 0) return false;
    const int fx = width / outputWidth, fy = height / outputHeight;
    return (fx == 2 || fx == 4) && fy >= 1 && fy <= 4 && ofHasAvx2();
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
