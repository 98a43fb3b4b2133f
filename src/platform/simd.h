#pragma once

// The instruction sets the DSP paths may use beyond the build's baseline,
// chosen at run time in this one place. A path for a wider set is compiled
// with a target attribute next to its plain twin (the same operations lane
// by lane, never fused: the sources are built without floating-point
// contraction), and the caller picks it with one of the queries below.
//
// THRONGWELL_SIMD=plain in the environment when the library loads forces
// the plain paths, so that the tests can run them on any machine;
// THRONGWELL_SIMD=avx2 leaves the AVX-512 paths out, so that the AVX2 ones
// can be run where the processor has both.
//
// Only GCC and Clang builds for x86-64 Linux carry wider paths
// (TW_SIMD_DISPATCH); elsewhere (the 32-bit DLL) every query is false.

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define TW_SIMD_DISPATCH 1
#endif

namespace tw::simd {

bool Avx() noexcept;
bool Avx2() noexcept;
// The x86-64-v4 level (AVX-512 F, BW, DQ, VL): 32 vector registers.
bool Avx512() noexcept;
// Whether THRONGWELL_SIMD=plain forced the plain paths.
bool PlainForced() noexcept;

}  // namespace tw::simd
