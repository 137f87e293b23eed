// ofBoxShrink: the picture sizes that the one-pass box converters
// (ofYuyvBoxConverter, ofYccBoxConverter) take, and the processor they need.
// Layer: video. Depends on: the compiler's CPU check.
#pragma once

// True when the picture is exactly fx x fy times the output, fx 2 or 4 and
// fy 1 to 4, and the processor has AVX2 (the converters' fast passes).
inline bool ofIsBoxShrink(int width, int height, int outputWidth, int outputHeight) {
#if defined(__x86_64__)
    if (outputWidth <= 0 || outputHeight <= 0 || width % outputWidth != 0 || height % outputHeight != 0) return false;
    const int fx = width / outputWidth, fy = height / outputHeight;
    return (fx == 2 || fx == 4) && fy >= 1 && fy <= 4 && __builtin_cpu_supports("avx2");
#else
    (void)width, (void)height, (void)outputWidth, (void)outputHeight;
    return false;
#endif
}
