#include "analysis/fft.h"

#include <cmath>
#include <utility>

namespace tw {

namespace {

// 2 pi to 15 significant digits; both transforms derive their angles from it.
constexpr double kTwoPi = 6.28318530717959;

// The twiddle factors are advanced by the recurrence
//   w <- w + w * (wpr + i wpi),  wpr = -2 sin^2(theta/2), wpi = sin theta,
// which stays accurate without a table and costs two sines per stage. The
// whole recurrence is held in float32.
struct Twiddle {
  float wpr, wpi;
  explicit Twiddle(float theta) {
    const float s = static_cast<float>(std::sin(0.5 * static_cast<double>(theta)));
    wpr = static_cast<float>(-2.0 * static_cast<double>(s) * s);
    wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
  }
  void Advance(float& wr, float& wi) const {
    const double r = wr, i = wi;
    wr = static_cast<float>(r * wpr - i * wpi + r);
    wi = static_cast<float>(i * wpr + r * wpi + i);
  }
};

// Any other Count would make the butterflies reach past the array, so such a
// call leaves the data alone.
bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

// The loops below use the algorithm's 1-based element numbers m (1..2 x
// Count); element m lives at Data[m - 1].
void ComplexFFT(float* Data, int32_t Count, int32_t Sign) {
  if (!IsPowerOfTwo(Count)) return;
  float* const d = Data;
  const int32_t n = 2 * Count;

  // Bit-reversal reordering of the complex values.
  int32_t j = 1;
  for (int32_t i = 1; i < n; i += 2) {
    if (j > i) {
      std::swap(d[j - 1], d[i - 1]);
      std::swap(d[j], d[i]);
    }
    int32_t m = n >> 1;
    while (m >= 2 && j > m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }

  // Butterflies: each stage merges transforms of mmax/2 values into
  // transforms of mmax values (mmax counted in floats).
  for (int32_t mmax = 2; n > mmax;) {
    const int32_t istep = 2 * mmax;
    const float theta = static_cast<float>(kTwoPi / (Sign * mmax));
    const Twiddle step(theta);
    float wr = 1.0f, wi = 0.0f;
    for (int32_t m = 1; m < mmax; m += 2) {
      for (int32_t i = m; i <= n; i += istep) {
        const int32_t k = i + mmax;  // partner element
        const float tempr = wr * d[k - 1] - wi * d[k];
        const float tempi = wr * d[k] + wi * d[k - 1];
        d[k - 1] = d[i - 1] - tempr;
        d[k] = d[i] - tempi;
        d[i - 1] += tempr;
        d[i] += tempi;
      }
      step.Advance(wr, wi);
    }
    mmax = istep;
  }
}

void RealFFT(float* Data, int32_t Count, int32_t Sign) {
  if (!IsPowerOfTwo(Count)) return;
  float* const d = Data;
  const float c1 = 0.5f;
  float c2;
  float theta = static_cast<float>(kTwoPi / (2.0 * Count));
  if (Sign == 1) {
    c2 = -0.5f;
    ComplexFFT(Data, Count, 1);
  } else {
    c2 = 0.5f;
    theta = -theta;
  }

  // Split: the N-point complex transform of the interleaved samples holds the
  // transforms of the even and the odd samples; bins k and N - k are combined
  // pairwise. Bin 0 and N are handled below, bin N/2 needs no change.
  const Twiddle step(theta);
  float wr = 1.0f + step.wpr;
  float wi = step.wpi;
  const int32_t n2p3 = 2 * Count + 3;
  for (int32_t i = 2; i <= Count / 2; ++i) {
    const int32_t i1 = i + i - 1, i2 = i1 + 1, i3 = n2p3 - i2, i4 = i3 + 1;
    float& r1 = d[i1 - 1];
    float& m1 = d[i2 - 1];
    float& r3 = d[i3 - 1];
    float& m3 = d[i4 - 1];
    const float h1r = c1 * (r1 + r3);
    const float h1i = c1 * (m1 - m3);
    const float h2r = -c2 * (m1 + m3);
    const float h2i = c2 * (r1 - r3);
    r1 = h1r + wr * h2r - wi * h2i;
    m1 = h1i + wr * h2i + wi * h2r;
    r3 = h1r - wr * h2r + wi * h2i;
    m3 = -h1i + wr * h2i + wi * h2r;
    step.Advance(wr, wi);
  }

  const float h1r = d[0];
  if (Sign == 1) {
    d[0] = h1r + d[1];  // DC
    d[1] = h1r - d[1];  // Nyquist
  } else {
    d[0] = c1 * (h1r + d[1]);
    d[1] = c1 * (h1r - d[1]);
    ComplexFFT(Data, Count, -1);
  }
}

void UnpackSpectrum(float* Data, int32_t NumReal) {
  Data[NumReal] = Data[1];
  Data[NumReal + 1] = 0.0f;
  Data[1] = 0.0f;
}

void PackSpectrum(float* Data, int32_t NumReal) { Data[1] = Data[NumReal]; }

}  // namespace tw
