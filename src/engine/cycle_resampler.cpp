#include "engine/cycle_resampler.h"

#include <cstring>

#include "platform/fpu.h"
#include "platform/numeric.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/simd.h"
#if defined(TW_SIMD_DISPATCH)
#include <immintrin.h>
#endif

namespace tw {

namespace {

// out[j] = a[k[j]] + (a[k[j] + 1] - a[k[j]]) x f[j] for j below count.
void InterpolatePlain(const float* a, const int32_t* k, const float* f, float* out, int32_t count) {
  for (int32_t j = 0; j < count; ++j) out[j] = a[k[j]] + (a[k[j] + 1] - a[k[j]]) * f[j];
}

#if defined(TW_SIMD_DISPATCH)
// Eight places at a time with gathers, the same operations lane by lane (no
// fused multiply-add).
__attribute__((target("avx2"))) void InterpolateAvx2(const float* a, const int32_t* k, const float* f, float* out,
                                                     int32_t count) {
  int32_t j = 0;
  for (; j + 8 <= count; j += 8) {
    const __m256i kk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k + j));
    const __m256 a0 = _mm256_i32gather_ps(a, kk, 4);
    const __m256 a1 = _mm256_i32gather_ps(a + 1, kk, 4);
    _mm256_storeu_ps(out + j, _mm256_add_ps(a0, _mm256_mul_ps(_mm256_sub_ps(a1, a0), _mm256_loadu_ps(f + j))));
  }
  InterpolatePlain(a, k + j, f + j, out + j, count - j);
}

#endif

void Interpolate(const float* a, const int32_t* k, const float* f, float* out, int32_t count) {
  if (count <= 0) return;
#if defined(TW_SIMD_DISPATCH)
  if (simd::Avx2()) {
    InterpolateAvx2(a, k, f, out, count);
    return;
  }
#endif
  InterpolatePlain(a, k, f, out, count);
}

}  // namespace

tCycleResampler::tCycleResampler() { MaskFloatingPointExceptions(); }

tCycleResampler::~tCycleResampler() { MaskFloatingPointExceptions(); }

void tCycleResampler::Reserve(int32_t maxCycle) {
  MaskFloatingPointExceptions();
  const int32_t slots = LengthFor(maxCycle) + 2;
  if (static_cast<int32_t>(bufA_.size()) >= slots) return;
  bufA_ = tZeroedVector<float>(static_cast<size_t>(slots));
  bufB_ = tZeroedVector<float>(static_cast<size_t>(slots));
  const size_t grid = static_cast<size_t>(maxCycle < kMaxGrid ? maxCycle : kMaxGrid);
  gridK_ = tZeroedVector<int32_t>(grid);
  gridF_ = tZeroedVector<float>(grid);
  gridN_ = gridD_ = 0;
}

void tCycleResampler::Release() {
  MaskFloatingPointExceptions();
  bufA_ = tZeroedVector<float>();
  bufB_ = tZeroedVector<float>();
  gridK_ = tZeroedVector<int32_t>();
  gridF_ = tZeroedVector<float>();
  gridN_ = gridD_ = 0;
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
  if (n + 2 > static_cast<int32_t>(bufA_.size())) return;  // not for a ring the storage was reserved for
  float* a = bufA_.data();
  float* b = bufB_.data();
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
  std::memcpy(destination, bufA_.data(), sizeof(float) * static_cast<size_t>(Count));
}

void tCycleResampler::Load(const float* source, int32_t n) {
  const int32_t room = static_cast<int32_t>(bufA_.size());
  if (n > room) n = room;
  if (n < 0) n = 0;
  Count = n;
  std::memcpy(bufA_.data(), source, sizeof(float) * static_cast<size_t>(n));
}

void tCycleResampler::WriteCycle(float* ring, int32_t ringLength, int32_t start, int32_t end) {
  WriteCycleFrom(bufA_.data(), Count, ring, ringLength, start, end);
}

void tCycleResampler::WriteCycleFrom(const float* a, int32_t n, float* ring, int32_t ringLength, int32_t start,
                                     int32_t end) {
  if (ringLength <= 0 || n < 2 || n + 2 > static_cast<int32_t>(bufA_.size())) return;
  const int32_t mask = ringLength - 1;
  start &= mask;
  end &= mask;
  const int32_t d = CycleLength(ringLength, start, end);
  if (d + 2 > static_cast<int32_t>(bufB_.size())) return;
  // The cycle lands at start, wrapping at the ring's end: first its part up
  // to the end of the ring, then the rest from the ring's start.
  const int32_t first = ringLength - start < d ? ringLength - start : d;
  auto at = [&](int32_t i) -> float& { return i < first ? ring[start + i] : ring[i - first]; };
  at(0) = a[0];
  at(d - 1) = a[n - 1];
  const bool cached = d - 1 <= static_cast<int32_t>(gridK_.size());
  if (cached && (gridN_ != n || gridD_ != d)) {
    int32_t i = 1;
#if defined(__SSE2__)
    // Two places at a time, the scalar operations lane by lane; p lies in
    // [0, n), so the plain truncation is the checked one.
    const __m128d vn = _mm_set1_pd(static_cast<double>(n)), vd = _mm_set1_pd(static_cast<double>(d));
    for (; i + 1 <= d - 2; i += 2) {
      const __m128d p = _mm_div_pd(_mm_mul_pd(vn, _mm_set_pd(i + 1, i)), vd);
      const __m128i k = _mm_cvttpd_epi32(p);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(&gridK_[static_cast<size_t>(i)]), k);
      const __m128 f = _mm_cvtpd_ps(_mm_sub_pd(p, _mm_cvtepi32_pd(k)));
      _mm_storel_pi(reinterpret_cast<__m64*>(&gridF_[static_cast<size_t>(i)]), f);
    }
#endif
    for (; i <= d - 2; ++i) {
      const double p = static_cast<double>(n) * i / d;
      const int32_t k = TruncToInt(p);
      gridK_[i] = k;
      gridF_[i] = static_cast<float>(p - k);
    }
    gridN_ = n;
    gridD_ = d;
  }
  const int32_t split = first < d - 1 ? first : d - 1;
  if (cached && d <= n) {
    // The grid never reaches the last sample (k + 1 <= n - 1 for every
    // interior place when d <= n): the places up to the ring's end, then
    // those from its start.
    const int32_t* gk = gridK_.data();
    const float* gf = gridF_.data();
    Interpolate(a, gk + 1, gf + 1, ring + start + 1, split - 1);
    const int32_t from = split > 1 ? split : 1;
    if (from <= d - 2) Interpolate(a, gk + from, gf + from, ring + (from - first), d - 1 - from);
    return;
  }
  const auto value = [&](int32_t i) {
    int32_t k;
    float f;
    if (cached) {
      k = gridK_[i];
      f = gridF_[i];
    } else {
      const double p = static_cast<double>(n) * i / d;
      k = TruncToInt(p);
      f = static_cast<float>(p - k);
    }
    const int32_t k1 = k + 1 < n ? k + 1 : n - 1;
    return a[k] + (a[k1] - a[k]) * f;
  };
  for (int32_t i = 1; i < split; ++i) ring[start + i] = value(i);
  for (int32_t i = split > 1 ? split : 1; i <= d - 2; ++i) at(i) = value(i);
}

}  // namespace tw
