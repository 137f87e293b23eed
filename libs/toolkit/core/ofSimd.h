// ofSimd: which vector instructions this processor runs, asked in one place,
// and the macros under which vector code is compiled.
// Layer: core.
//
// x86-64: the fast passes (the addon's pixel kernels, the box converters of
// the video layer) carry AVX2 as a target attribute inside
// `#ifdef OF_SIMD_X86`, so every file builds for baseline x86-64 (which has
// SSE2), and they are chosen at run time by ofHasAvx2().
// arm64: Advanced SIMD (NEON) is part of the base architecture, so its
// passes (`#ifdef OF_SIMD_NEON`) are compiled as they are and always run.
#pragma once

#if defined(__x86_64__)
#define OF_SIMD_X86 1
#elif defined(__aarch64__)
#define OF_SIMD_NEON 1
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

// True when the fast vector passes run here: AVX2 on x86-64, every arm64.
inline bool ofHasVectorPasses() {
#ifdef OF_SIMD_NEON
    return true;
#else
    return ofHasAvx2();
#endif
}
