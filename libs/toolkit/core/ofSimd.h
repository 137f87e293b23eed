// ofSimd: whether this processor runs AVX2, asked in one place, and the one
// macro under which x86 vector code is compiled.
// Layer: core.
//
// The fast passes (the addon's pixel kernels, the box converters of the
// video layer) carry their instruction set as a target attribute inside
// `#ifdef OF_SIMD_X86`, so every file builds for baseline x86-64 (which has
// SSE2), and they are chosen at run time by ofHasAvx2().
#pragma once

#if defined(__x86_64__)
#define OF_SIMD_X86 1
#endif

// True when the processor runs AVX2; false on other architectures. The
// processor is asked once.
inline bool ofHasAvx2() {
#ifdef OF_SIMD_X86
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return hasAvx2;
#else
    return false;
#endif
}
