#include "engine/cycle_resampler.h"

#include <cstring>

#include "platform/fpu.h"
#include "platform/numeric.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tw {

tCycleResampler::tCycleResampler() { MaskFloatingPointExceptions(); }

tCycleResampler::~tCycleResampler() { MaskFloatingPointExceptions(); }

void tCycleResampler::Reserve(int32_t maxCycle) {
  MaskFloatingPointExceptions();
  const int32_t slots = LengthFor(maxCycle) + 2;
  if (static_cast<int32_t>(BufA.size()) >= slots) return;
  BufA.assign(static_cast<size_t>(slots), 0.0f);
  BufB.assign(static_cast<size_t>(slots), 0.0f);
  const size_t grid = static_cast<size_t>(maxCycle < kMaxGrid ? maxCycle : kMaxGrid);
  GridK.assign(grid, 0);
  GridF.assign(grid, 0.0f);
  GridN = GridD = 0;
}

void tCycleResampler::Release() {
  MaskFloatingPointExceptions();
  BufA = std::vector<float>();
  BufB = std::vector<float>();
  GridK = std::vector<int32_t>();
  GridF = std::vector<float>();
  GridN = GridD = 0;
  Count = 0;
}

int32_t tCycleResampler::LengthFor(int32_t d) noexcept {
  int32_t n = 32;
  while (d > n && n < (1 << 30)) n *= 2;
  return n;
}

int32_t tCycleResampler::CycleLength(int32_t ringLength, int32_t start, int32_t end) noexcept {
  int32_t d = end - start;
  if (d <= 0) d += ringLength;
  return d;
}

void tCycleResampler::ReadCycle(const float* ring, int32_t ringLength, int32_t start, int32_t end) {
  if (ringLength <= 0) return;
  const int32_t mask = ringLength - 1;
  start &= mask;
  end &= mask;
  const int32_t d = CycleLength(ringLength, start, end);
  const int32_t n = LengthFor(d);
  if (n + 2 > static_cast<int32_t>(BufA.size())) return;  // not for a ring the storage was reserved for
  float* a = BufA.data();
  float* b = BufB.data();
  if (start < end) {
    std::memcpy(a, ring + start, sizeof(float) * static_cast<size_t>(d));
  } else {
    const int32_t first = ringLength - start;
    std::memcpy(a, ring + start, sizeof(float) * static_cast<size_t>(first));
    std::memcpy(a + first, ring, sizeof(float) * static_cast<size_t>(d - first));
  }
  std::memcpy(b, a, sizeof(float) * static_cast<size_t>(d));
  a[0] = b[0];
  a[n - 1] = b[d - 1];
  // n is a power of two: the product with 1/n is the quotient exactly.
  const double invN = 1.0 / n;
  // Cycles of 16 samples or fewer would reach one slot past the cycle for
  // the last interior samples; they repeat the last sample instead.
  const auto put = [&](int32_t i, int32_t k, float f) {
    const int32_t k1 = k + 1 < d ? k + 1 : d - 1;
    a[i] = b[k] + (b[k1] - b[k]) * f;
  };
  int32_t i = 1;
#if defined(__SSE2__)
  // The grid two places at a time, with the scalar operations lane by lane;
  // p lies in [0, d), so the plain truncation is the checked one.
  {
    const __m128d vd = _mm_set1_pd(static_cast<double>(d)), vinv = _mm_set1_pd(invN);
    alignas(16) int32_t ks[4];
    alignas(16) float fs[4];
    for (; i + 1 <= n - 2; i += 2) {
      const __m128d p = _mm_mul_pd(_mm_mul_pd(vd, _mm_set_pd(i + 1, i)), vinv);
      const __m128i k = _mm_cvttpd_epi32(p);
      _mm_store_si128(reinterpret_cast<__m128i*>(ks), k);
      _mm_store_ps(fs, _mm_cvtpd_ps(_mm_sub_pd(p, _mm_cvtepi32_pd(k))));
      put(i, ks[0], fs[0]);
      put(i + 1, ks[1], fs[1]);
    }
  }
#endif
  for (; i <= n - 2; ++i) {
    const double p = static_cast<double>(d) * i * invN;
    put(i, TruncToInt(p), static_cast<float>(p - TruncToInt(p)));
  }
  Count = n;
}

void tCycleResampler::CopyOut(float* destination) const {
  std::memcpy(destination, BufA.data(), sizeof(float) * static_cast<size_t>(Count));
}

void tCycleResampler::Load(const float* source, int32_t n) {
  const int32_t room = static_cast<int32_t>(BufA.size());
  if (n > room) n = room;
  if (n < 0) n = 0;
  Count = n;
  std::memcpy(BufA.data(), source, sizeof(float) * static_cast<size_t>(n));
}

void tCycleResampler::WriteCycle(float* ring, int32_t ringLength, int32_t start, int32_t end) {
  WriteCycleFrom(BufA.data(), Count, ring, ringLength, start, end);
}

void tCycleResampler::WriteCycleFrom(const float* a, int32_t n, float* ring, int32_t ringLength, int32_t start,
                                     int32_t end) {
  if (ringLength <= 0 || n < 2 || n + 2 > static_cast<int32_t>(BufA.size())) return;
  const int32_t mask = ringLength - 1;
  start &= mask;
  end &= mask;
  const int32_t d = CycleLength(ringLength, start, end);
  if (d + 2 > static_cast<int32_t>(BufB.size())) return;
  // The cycle lands at start, wrapping at the ring's end: first its part up
  // to the end of the ring, then the rest from the ring's start.
  const int32_t first = ringLength - start < d ? ringLength - start : d;
  auto at = [&](int32_t i) -> float& { return i < first ? ring[start + i] : ring[i - first]; };
  at(0) = a[0];
  at(d - 1) = a[n - 1];
  const bool cached = d - 1 <= static_cast<int32_t>(GridK.size());
  if (cached && (GridN != n || GridD != d)) {
    for (int32_t i = 1; i <= d - 2; ++i) {
      const double p = static_cast<double>(n) * i / d;
      const int32_t k = TruncToInt(p);
      GridK[i] = k;
      GridF[i] = static_cast<float>(p - k);
    }
    GridN = n;
    GridD = d;
  }
  const auto value = [&](int32_t i) {
    int32_t k;
    float f;
    if (cached) {
      k = GridK[i];
      f = GridF[i];
    } else {
      const double p = static_cast<double>(n) * i / d;
      k = TruncToInt(p);
      f = static_cast<float>(p - k);
    }
    const int32_t k1 = k + 1 < n ? k + 1 : n - 1;
    return a[k] + (a[k1] - a[k]) * f;
  };
  const int32_t split = first < d - 1 ? first : d - 1;
  for (int32_t i = 1; i < split; ++i) ring[start + i] = value(i);
  for (int32_t i = split > 1 ? split : 1; i <= d - 2; ++i) at(i) = value(i);
}

}  // namespace tw
