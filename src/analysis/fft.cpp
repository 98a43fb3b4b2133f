#include "analysis/fft.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// AVX where the processor has it, chosen at run time (platform/simd.h; the
// 32-bit DLL keeps SSE2). No FMA: a fused multiply-add would round
// differently.
#include "platform/simd.h"
#if defined(TW_SIMD_DISPATCH)
#include <immintrin.h>
#endif

namespace tw {

namespace {

// 2 pi to 15 significant digits; both transforms derive their angles from it.
constexpr double kTwoPi = 6.28318530717959;

// The twiddle factors are advanced by the recurrence
//   w <- w + w * (wpr + i wpi),  wpr = -2 sin^2(theta/2), wpi = sin theta,
// which stays accurate without a table and costs two sines per stage. The
// whole recurrence is held in float32.
struct Twiddle {
  float Wpr, Wpi;
  explicit Twiddle(float theta) {
    const float s = static_cast<float>(std::sin(0.5 * static_cast<double>(theta)));
    Wpr = static_cast<float>(-2.0 * static_cast<double>(s) * s);
    Wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
  }
  void Advance(float& wr, float& wi) const {
    const double r = wr, i = wi;
    wr = static_cast<float>(r * Wpr - i * Wpi + r);
    wi = static_cast<float>(i * Wpr + r * Wpi + i);
  }
};

// Any other Count would make the butterflies reach past the array, so such a
// call leaves the data alone.
bool IsPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

float StageAngle(int32_t sign, int32_t mmax) { return static_cast<float>(kTwoPi / (sign * mmax)); }
float SplitAngle(int32_t count, bool forward) {
  const float theta = static_cast<float>(kTwoPi / (2.0 * count));
  return forward ? theta : -theta;
}

// The recurrence gives the same twiddles at every call of a size, so the
// transforms of the sizes a voice's cycles need read them from tables, filled
// once by the very same recurrence: the results are those of the recurrence,
// bit for bit, without its sines and its dependent chain per butterfly
// group. Larger transforms run the recurrence.
constexpr int32_t kTableCount = 4096;

struct tTwiddleTables {
  // Complex stage spanning mmax floats (mmax = 2 .. kTableCount): twiddle q
  // (q = 0 .. mmax/2 - 1) as the pair [2p], [2p + 1] with p = mmax/2 - 1 + q.
  std::vector<float> Stage[2];  // [0]: sign +1, [1]: sign -1
  // Split of a real transform of Count (4 .. kTableCount) complex values: the
  // twiddle used at i = q + 2 (q = 0 .. Count/2 - 2) at p = Count/2 - 1 + q.
  std::vector<float> Split[2];  // [0]: forward, [1]: inverse
  // The bit-reversal swaps of each Count (1 .. kTableCount): pairs of
  // 1-based element numbers, those of Count from SwapStart[log2 Count] to
  // SwapStart[log2 Count + 1].
  std::vector<uint16_t> Swaps;
  int32_t SwapStart[14] = {};

  tTwiddleTables() {
    for (int32_t bits = 0, count = 1; count <= kTableCount; ++bits, count *= 2) {
      SwapStart[bits] = static_cast<int32_t>(Swaps.size());
      const int32_t n = 2 * count;
      for (int32_t i = 1, j = 1; i < n; i += 2) {
        if (j > i) {
          Swaps.push_back(static_cast<uint16_t>(i));
          Swaps.push_back(static_cast<uint16_t>(j));
        }
        int32_t m = n >> 1;
        while (m >= 2 && j > m) {
          j -= m;
          m >>= 1;
        }
        j += m;
      }
      SwapStart[bits + 1] = static_cast<int32_t>(Swaps.size());
    }
    for (int s = 0; s < 2; ++s) {
      const int32_t sign = s == 0 ? 1 : -1;
      Stage[s].assign(2 * static_cast<size_t>(kTableCount), 0.0f);
      for (int32_t mmax = 2; mmax <= kTableCount; mmax *= 2) {
        const Twiddle step(StageAngle(sign, mmax));
        float wr = 1.0f, wi = 0.0f;
        for (int32_t q = 0; q < mmax / 2; ++q) {
          const size_t p = static_cast<size_t>(mmax / 2 - 1 + q);
          Stage[s][2 * p] = wr;
          Stage[s][2 * p + 1] = wi;
          step.Advance(wr, wi);
        }
      }
      Split[s].assign(2 * static_cast<size_t>(kTableCount), 0.0f);
      for (int32_t count = 4; count <= kTableCount; count *= 2) {
        const Twiddle step(SplitAngle(count, s == 0));
        float wr = 1.0f + step.Wpr;
        float wi = step.Wpi;
        for (int32_t q = 0; q <= count / 2 - 2; ++q) {
          const size_t p = static_cast<size_t>(count / 2 - 1 + q);
          Split[s][2 * p] = wr;
          Split[s][2 * p + 1] = wi;
          step.Advance(wr, wi);
        }
      }
    }
  }
};

const tTwiddleTables& Tables() {
  static const tTwiddleTables kTables;
  return kTables;
}

// One butterfly on the complex values at a and b (b = a + span) with the
// twiddle (wr, wi).
inline void Butterfly(float* a, float* b, float wr, float wi) {
  const float tempr = wr * b[0] - wi * b[1];
  const float tempi = wr * b[1] + wi * b[0];
  b[0] = a[0] - tempr;
  b[1] = a[1] - tempi;
  a[0] += tempr;
  a[1] += tempi;
}

#if defined(TW_SIMD_DISPATCH)
// Four butterflies at a time, the scalar operations lane by lane.
__attribute__((target("avx"))) void TableStageAvx(float* d, int32_t n, int32_t mmax, const float* tw) {
  const int32_t istep = 2 * mmax;
  const int32_t half = mmax / 2;
  const int sign = static_cast<int>(0x80000000u);
  const __m256 negEven = _mm256_castsi256_ps(_mm256_set_epi32(0, sign, 0, sign, 0, sign, 0, sign));
  for (int32_t g = 0; g < n; g += istep) {
    float* a = d + g;
    float* b = a + mmax;
    for (int32_t q = 0; q < half; q += 4) {
      const __m256 w = _mm256_loadu_ps(tw + 2 * q);  // wr0 wi0 .. wr3 wi3
      const __m256 wr = _mm256_moveldup_ps(w);
      const __m256 wi = _mm256_movehdup_ps(w);
      const __m256 vb = _mm256_loadu_ps(b + 2 * q);
      const __m256 vs = _mm256_permute_ps(vb, _MM_SHUFFLE(2, 3, 0, 1));  // imaginary and real swapped
      const __m256 temp = _mm256_add_ps(_mm256_mul_ps(wr, vb), _mm256_xor_ps(_mm256_mul_ps(wi, vs), negEven));
      const __m256 va = _mm256_loadu_ps(a + 2 * q);
      _mm256_storeu_ps(b + 2 * q, _mm256_sub_ps(va, temp));
      _mm256_storeu_ps(a + 2 * q, _mm256_add_ps(va, temp));
    }
  }
}

// Eight butterflies at a time where the processor has 512-bit lanes, the
// same operations lane by lane. (GCC 12's headers pass an undefined value
// for the unused merge source of these operations, which its own analysis
// then reports: a false alarm.)
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("arch=x86-64-v4"))) void TableStageWide(float* d, int32_t n, int32_t mmax, const float* tw) {
  const int32_t istep = 2 * mmax;
  const int32_t half = mmax / 2;
  const int sign = static_cast<int>(0x80000000u);
  const __m512 negEven =
      _mm512_castsi512_ps(_mm512_set_epi32(0, sign, 0, sign, 0, sign, 0, sign, 0, sign, 0, sign, 0, sign, 0, sign));
  for (int32_t g = 0; g < n; g += istep) {
    float* a = d + g;
    float* b = a + mmax;
    for (int32_t q = 0; q < half; q += 8) {
      const __m512 w = _mm512_loadu_ps(tw + 2 * q);  // wr0 wi0 .. wr7 wi7
      const __m512 wr = _mm512_moveldup_ps(w);
      const __m512 wi = _mm512_movehdup_ps(w);
      const __m512 vb = _mm512_loadu_ps(b + 2 * q);
      const __m512 vs = _mm512_permute_ps(vb, _MM_SHUFFLE(2, 3, 0, 1));  // imaginary and real swapped
      const __m512 temp = _mm512_add_ps(_mm512_mul_ps(wr, vb), _mm512_xor_ps(_mm512_mul_ps(wi, vs), negEven));
      const __m512 va = _mm512_loadu_ps(a + 2 * q);
      _mm512_storeu_ps(b + 2 * q, _mm512_sub_ps(va, temp));
      _mm512_storeu_ps(a + 2 * q, _mm512_add_ps(va, temp));
    }
  }
  _mm256_zeroupper();  // the plain code after this must not meet dirty upper halves
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

// One stage from the table: every group of mmax floats with its partner
// group mmax floats on.
void TableStage(float* d, int32_t n, int32_t mmax, const float* tw) {
  const int32_t istep = 2 * mmax;
  const int32_t half = mmax / 2;  // butterflies per group
#if defined(TW_SIMD_DISPATCH)
  if (half >= 8 && simd::Avx512()) {
    TableStageWide(d, n, mmax, tw);
    return;
  }
  if (half >= 4 && simd::Avx()) {
    TableStageAvx(d, n, mmax, tw);
    return;
  }
#endif
#if defined(__SSE2__)
  if (half == 1 && n >= 2 * istep) {
    // The first stage: one butterfly per group of four floats, two groups
    // (a0 b0 a1 b1) at a time; n is a multiple of eight here.
    const __m128 negEven = _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int>(0x80000000u), 0,
                                                          static_cast<int>(0x80000000u)));
    const __m128 wr = _mm_set1_ps(tw[0]);
    const __m128 wi = _mm_set1_ps(tw[1]);
    for (int32_t g = 0; g < n; g += 2 * istep) {
      const __m128 v0 = _mm_loadu_ps(d + g);
      const __m128 v1 = _mm_loadu_ps(d + g + istep);
      const __m128 va = _mm_movelh_ps(v0, v1);
      const __m128 vb = _mm_movehl_ps(v1, v0);
      const __m128 vs = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(2, 3, 0, 1));
      const __m128 temp = _mm_add_ps(_mm_mul_ps(wr, vb), _mm_xor_ps(_mm_mul_ps(wi, vs), negEven));
      const __m128 na = _mm_add_ps(va, temp);
      const __m128 nb = _mm_sub_ps(va, temp);
      _mm_storeu_ps(d + g, _mm_movelh_ps(na, nb));
      _mm_storeu_ps(d + g + istep, _mm_movehl_ps(nb, na));
    }
    return;
  }
  if (half >= 2) {
    // Two butterflies at a time, with the scalar operations lane by lane
    // (no fused multiply-add), so the bits are those of Butterfly.
    const __m128 negEven = _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int>(0x80000000u), 0,
                                                          static_cast<int>(0x80000000u)));
    for (int32_t g = 0; g < n; g += istep) {
      float* a = d + g;
      float* b = a + mmax;
      for (int32_t q = 0; q < half; q += 2) {
        const __m128 w = _mm_loadu_ps(tw + 2 * q);  // wr0 wi0 wr1 wi1
        const __m128 wr = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 wi = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128 vb = _mm_loadu_ps(b + 2 * q);  // br0 bi0 br1 bi1
        const __m128 vs = _mm_shuffle_ps(vb, vb, _MM_SHUFFLE(2, 3, 0, 1));  // bi0 br0 bi1 br1
        const __m128 temp = _mm_add_ps(_mm_mul_ps(wr, vb), _mm_xor_ps(_mm_mul_ps(wi, vs), negEven));
        const __m128 va = _mm_loadu_ps(a + 2 * q);
        _mm_storeu_ps(b + 2 * q, _mm_sub_ps(va, temp));
        _mm_storeu_ps(a + 2 * q, _mm_add_ps(va, temp));
      }
    }
    return;
  }
#endif
  for (int32_t g = 0; g < n; g += istep) {
    for (int32_t q = 0; q < half; ++q) Butterfly(d + g + 2 * q, d + g + 2 * q + mmax, tw[2 * q], tw[2 * q + 1]);
  }
}

}  // namespace

void PrepareFftTables() { Tables(); }

// The loops below use the algorithm's 1-based element numbers m (1..2 x
// Count); element m lives at Data[m - 1].
void ComplexFFT(float* Data, int32_t Count, int32_t Sign) {
  if (!IsPowerOfTwo(Count)) return;
  float* const d = Data;
  const int32_t n = 2 * Count;

  // Bit-reversal reordering of the complex values (the swaps of the table
  // sizes are listed once).
  if (Count <= kTableCount) {
    const tTwiddleTables& t = Tables();
    int32_t bits = 0;
    while ((1 << bits) < Count) ++bits;
    // Each swap moves two complex values, each as one 8-byte unit.
    for (int32_t s = t.SwapStart[bits]; s < t.SwapStart[bits + 1]; s += 2) {
      const int32_t i = t.Swaps[static_cast<size_t>(s)], j = t.Swaps[static_cast<size_t>(s) + 1];
      uint64_t a, b;
      std::memcpy(&a, d + i - 1, sizeof a);
      std::memcpy(&b, d + j - 1, sizeof b);
      std::memcpy(d + i - 1, &b, sizeof b);
      std::memcpy(d + j - 1, &a, sizeof a);
    }
  } else {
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
  }

  // Butterflies: each stage merges transforms of mmax/2 values into
  // transforms of mmax values (mmax counted in floats).
  const bool table = (Sign == 1 || Sign == -1) && Count <= kTableCount;
  const float* stages = table ? Tables().Stage[Sign == 1 ? 0 : 1].data() : nullptr;
  for (int32_t mmax = 2; n > mmax;) {
    const int32_t istep = 2 * mmax;
    if (table) {
      TableStage(d, n, mmax, stages + 2 * (mmax / 2 - 1));
      mmax = istep;
      continue;
    }
    const Twiddle step(StageAngle(Sign, mmax));
    float wr = 1.0f, wi = 0.0f;
    for (int32_t m = 1; m < mmax; m += 2) {
      for (int32_t i = m; i <= n; i += istep) Butterfly(d + i - 1, d + i + mmax - 1, wr, wi);
      step.Advance(wr, wi);
    }
    mmax = istep;
  }
}

void RealFFT(float* Data, int32_t Count, int32_t Sign) {
  if (!IsPowerOfTwo(Count)) return;
  float* const d = Data;
  const bool forward = Sign == 1;
  const float c1 = 0.5f;
  const float c2 = forward ? -0.5f : 0.5f;
  if (forward) ComplexFFT(Data, Count, 1);

  // Split: the N-point complex transform of the interleaved samples holds the
  // transforms of the even and the odd samples; bins k and N - k are combined
  // pairwise. Bin 0 and N are handled below, bin N/2 needs no change.
  const Twiddle step(SplitAngle(Count, forward));
  float wr = 1.0f + step.Wpr;
  float wi = step.Wpi;
  const float* split =
      Count >= 4 && Count <= kTableCount ? Tables().Split[forward ? 0 : 1].data() + 2 * (Count / 2 - 1) : nullptr;
  const int32_t n2p3 = 2 * Count + 3;
  int32_t i = 2;
#if defined(__SSE2__)
  if (split != nullptr) {
    // Bins i and i + 1 side by side, with the scalar operations below lane
    // by lane: F holds r1 m1 of both, M their mirrors r3 m3.
    const int even = static_cast<int>(0x80000000u);
    const __m128 negEven = _mm_castsi128_ps(_mm_set_epi32(0, even, 0, even));
    const __m128 negOdd = _mm_castsi128_ps(_mm_set_epi32(even, 0, even, 0));
    const __m128 evenLanes = _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, -1));
    const __m128 vc1 = _mm_set1_ps(c1);
    const __m128 vc2 = _mm_set_ps(c2, -c2, c2, -c2);
    const auto pick = [&](__m128 forEven, __m128 forOdd) {
      return _mm_or_ps(_mm_and_ps(evenLanes, forEven), _mm_andnot_ps(evenLanes, forOdd));
    };
    const auto swapPairs = [](__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)); };
    for (; i + 1 <= Count / 2; i += 2) {
      float* f = d + 2 * i - 2;
      float* m = d + 2 * Count - 2 * i;  // the mirrors of bins i + 1 and i, in that order
      const __m128 w = _mm_loadu_ps(split + 2 * (i - 2));
      const __m128 vwr = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
      const __m128 vwi = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
      const __m128 vf = _mm_loadu_ps(f);
      const __m128 vm0 = _mm_loadu_ps(m);
      const __m128 vm = _mm_shuffle_ps(vm0, vm0, _MM_SHUFFLE(1, 0, 3, 2));
      const __m128 sum = _mm_add_ps(vf, vm);   // r1 + r3, m1 + m3
      const __m128 diff = _mm_sub_ps(vf, vm);  // r1 - r3, m1 - m3
      const __m128 h1 = _mm_mul_ps(vc1, pick(sum, diff));                           // h1r h1i
      const __m128 h2 = _mm_mul_ps(vc2, pick(swapPairs(sum), swapPairs(diff)));     // h2r h2i
      const __m128 p = _mm_mul_ps(vwr, h2);             // wr h2r, wr h2i
      const __m128 q = _mm_mul_ps(vwi, swapPairs(h2));  // wi h2i, wi h2r
      const __m128 nf = _mm_add_ps(_mm_add_ps(h1, p), _mm_xor_ps(q, negEven));
      const __m128 nm = _mm_add_ps(_mm_add_ps(_mm_xor_ps(h1, negOdd), _mm_xor_ps(p, negEven)), q);
      _mm_storeu_ps(f, nf);
      _mm_storeu_ps(m, _mm_shuffle_ps(nm, nm, _MM_SHUFFLE(1, 0, 3, 2)));
    }
  }
#endif
  for (; i <= Count / 2; ++i) {
    if (split != nullptr) {
      wr = split[2 * (i - 2)];
      wi = split[2 * (i - 2) + 1];
    }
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
    if (split == nullptr) step.Advance(wr, wi);
  }

  const float h1r = d[0];
  if (forward) {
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
