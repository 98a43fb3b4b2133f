#pragma once

// In-place radix-2 FFT of float32 data, and the real-input transform built on
// it (2N real samples through an N-point complex transform with the usual
// split), plus the two helpers that move the Nyquist term between the packed
// and the unpacked spectrum layout.
//
// Layouts (storage indices, 0-based):
//  - complex data: value k at [2k] (real), [2k+1] (imaginary);
//  - packed real spectrum of 2N samples: [0] = F(0), [1] = F(N) (both real),
//    [2k], [2k+1] = F(k) for k = 1..N-1;
//  - unpacked spectrum (2N+2 elements): bin k = 0..N at [2k], [2k+1], with
//    the imaginary parts of bins 0 and N equal to 0.
// Sign convention: forward F(k) = sum_j x(j) e^(+2 pi i jk / M). Nothing is
// scaled; an inverse after a forward returns Count times the input.
// Count must be a power of two (any other Count leaves the data unchanged,
// rather than letting the butterflies run past the array) and the arrays as
// long as stated. No allocation. The twiddle factors come from the
// trigonometric recurrence; for the sizes of a voice's cycles (up to 4096
// complex values) they, and the bit-reversal swaps, are read from
// process-wide tables that the same loops filled once, which gives the same
// bits.

#include <cstdint>

namespace tw {

// Fills the twiddle and bit-reversal tables (some 150 KiB, once per process)
// if that has not happened yet. Owners call it where allocating is fine, so
// that a transform on a real-time thread never does the first fill itself.
void PrepareFftTables();

// Transforms Count complex values (2 x Count floats) in place; Sign +1 uses
// the positive exponent, -1 the negative one.
void ComplexFFT(float* Data, int32_t Count, int32_t Sign);

// Data holds 2 x Count real values. Sign +1: forward transform of the real
// samples into the packed spectrum. Any other Sign: inverse of a packed
// spectrum, giving Count times the original samples.
void RealFFT(float* Data, int32_t Count, int32_t Sign);

// After a forward RealFFT of NumReal (= 2 x Count) samples, in an array of
// NumReal + 2 floats: moves the Nyquist term from [1] to [NumReal] and sets
// [NumReal + 1] and [1] to 0.
void UnpackSpectrum(float* Data, int32_t NumReal);

// Before an inverse RealFFT: copies [NumReal] (Nyquist real part) to [1].
// [NumReal] and [NumReal + 1] are left alone.
void PackSpectrum(float* Data, int32_t NumReal);

}  // namespace tw
