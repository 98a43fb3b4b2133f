#include "engine/periodic_cycle.h"

#include <algorithm>
#include <cmath>

#include "engine/raised_cosine.h"
#include "platform/simd.h"

#if defined(TW_SIMD_DISPATCH)
#include <immintrin.h>
#endif

namespace tw {

namespace {

// Catmull-Rom through y0..y3 at t in [0, 1) between y1 and y2.
inline float Cubic(float y0, float y1, float y2, float y3, float t) {
  const float a = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
  const float b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
  const float c = -0.5f * y0 + 0.5f * y2;
  return ((a * t + b) * t + c) * t + y1;
}

// The Catmull-Rom polynomial of one segment [k, k + 1), kept while the
// points read fall in it: a period is read at two or more points per
// sample. The same operations as Cubic, so the same bits.
struct tSegment {
  int32_t K = -1;
  bool Valid = false;
  float A = 0, B = 0, C = 0, Y1 = 0;
  void Set(int32_t k, float y0, float y1, float y2, float y3) {
    K = k;
    Valid = true;
    A = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
    B = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    C = -0.5f * y0 + 0.5f * y2;
    Y1 = y1;
  }
  float At(float t) const { return ((A * t + B) * t + C) * t + Y1; }
};

#if defined(TW_SIMD_DISPATCH)
// Eight points at a time, each lane with the operations of Cubic in their
// order (the sources are built without contraction, so no fused
// multiply-add either): the same bits as the plain path.
__attribute__((target("avx2"))) inline __m256 CubicAvx2(__m256 y0, __m256 y1, __m256 y2, __m256 y3, __m256 t) {
  const __m256 minusHalf = _mm256_set1_ps(-0.5f), half = _mm256_set1_ps(0.5f);
  const __m256 oneHalf = _mm256_set1_ps(1.5f), twoHalf = _mm256_set1_ps(2.5f), two = _mm256_set1_ps(2.0f);
  const __m256 a = _mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_mul_ps(minusHalf, y0), _mm256_mul_ps(oneHalf, y1)),
                                               _mm256_mul_ps(oneHalf, y2)),
                                 _mm256_mul_ps(half, y3));
  const __m256 b = _mm256_sub_ps(_mm256_add_ps(_mm256_sub_ps(y0, _mm256_mul_ps(twoHalf, y1)), _mm256_mul_ps(two, y2)),
                                 _mm256_mul_ps(half, y3));
  const __m256 c = _mm256_add_ps(_mm256_mul_ps(minusHalf, y0), _mm256_mul_ps(half, y2));
  return _mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(a, t), b), t), c), t), y1);
}

// The whole parts (rounded down) and the fractions, as floats, of eight
// phases in two groups of four: the values the plain paths take.
__attribute__((target("avx2"))) inline void SplitAvx2(__m256d lo, __m256d hi, __m256i& whole, __m256& fraction) {
  const __m256d wholeLo = _mm256_floor_pd(lo), wholeHi = _mm256_floor_pd(hi);
  fraction = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(hi, wholeHi)), _mm256_cvtpd_ps(_mm256_sub_pd(lo, wholeLo)));
  whole = _mm256_set_m128i(_mm256_cvttpd_epi32(wholeHi), _mm256_cvttpd_epi32(wholeLo));
}

// The Catmull-Rom value at eight rising phases of the samples around base
// (whole part k reads base[k - 1] to base[k + 2], none of them wrapped);
// base[lowest] to base[highest] may be read. Phases less than half a sample
// apart (every read of a period) fall on at most five samples, whose
// neighbourhood one load brings in and the lanes pick from; others are
// gathered.
__attribute__((target("avx2"))) inline __m256 StraightAvx2(const float* base, __m256d lo, __m256d hi, int32_t lowest,
                                                           int32_t highest) {
  __m256i k;
  __m256 t;
  SplitAvx2(lo, hi, k, t);
  const int32_t first = _mm256_cvtsi256_si32(k);
  const int32_t last = _mm256_extract_epi32(k, 7);
  if (last - first <= 4 && first - 1 >= lowest && first + 6 <= highest) {
    const __m256 window = _mm256_loadu_ps(base + first - 1);  // base[first - 1 .. first + 6]
    const __m256i r = _mm256_sub_epi32(k, _mm256_set1_epi32(first));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 y0 = _mm256_permutevar8x32_ps(window, r);
    const __m256 y1 = _mm256_permutevar8x32_ps(window, _mm256_add_epi32(r, one));
    const __m256 y2 = _mm256_permutevar8x32_ps(window, _mm256_add_epi32(r, _mm256_add_epi32(one, one)));
    const __m256 y3 = _mm256_permutevar8x32_ps(window, _mm256_add_epi32(r, _mm256_set1_epi32(3)));
    return CubicAvx2(y0, y1, y2, y3, t);
  }
  const __m256 y0 = _mm256_i32gather_ps(base - 1, k, 4), y1 = _mm256_i32gather_ps(base, k, 4);
  const __m256 y2 = _mm256_i32gather_ps(base + 1, k, 4), y3 = _mm256_i32gather_ps(base + 2, k, 4);
  return CubicAvx2(y0, y1, y2, y3, t);
}

// The indices first .. first + 7 as doubles, in two groups of four.
__attribute__((target("avx2"))) inline void IndicesAvx2(int32_t first, __m256d& lo, __m256d& hi) {
  lo = _mm256_cvtepi32_pd(_mm_setr_epi32(first, first + 1, first + 2, first + 3));
  hi = _mm256_cvtepi32_pd(_mm_setr_epi32(first + 4, first + 5, first + 6, first + 7));
}

// ReadPeriodRange's points from on, eight at a time, where the read neither
// wraps nor reaches past the newest sample (base[lowest] to base[highest]
// lie in the ring); returns the first point not done. The blend's ramp is stepped in order, one value per point.
// weight(i) gives point i's blend, called once per point in order.
template <class Weight>
__attribute__((target("avx2"))) int32_t ReadStraightAvx2(const float* base, int32_t lowest, int32_t highest,
                                                         double period, double step, float* out, int32_t from,
                                                         int32_t to, Weight& weight) {
  const __m256d steps = _mm256_set1_pd(step), periods = _mm256_set1_pd(period);
  const __m256 one = _mm256_set1_ps(1.0f);
  int32_t i = from;
  for (; i + 8 <= to; i += 8) {
    alignas(32) float weights[8];
    for (int32_t q = 0; q < 8; ++q) weights[q] = weight(i + q);
    __m256d lo, hi;
    IndicesAvx2(i, lo, hi);
    const __m256d pLo = _mm256_mul_pd(lo, steps), pHi = _mm256_mul_pd(hi, steps);
    const __m256 now = StraightAvx2(base, pLo, pHi, lowest, highest);
    const __m256 before = StraightAvx2(base, _mm256_sub_pd(pLo, periods), _mm256_sub_pd(pHi, periods), lowest, highest);
    const __m256 w = _mm256_load_ps(weights);
    _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(one, w), now), _mm256_mul_ps(w, before)));
  }
  _mm256_zeroupper();  // as in PeriodicRunAvx2
  return i;
}

// PeriodicAt of the points (first + j) x pointsPerSample for j below count.
__attribute__((target("avx2"))) void PeriodicRunAvx2(const float* cycle, int32_t n, int32_t first, int32_t count,
                                                     double pointsPerSample, float* out) {
  const __m256i mask = _mm256_set1_epi32(n - 1), one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
  const __m256d scale = _mm256_set1_pd(pointsPerSample);
  int32_t j = 0;
  for (; j + 8 <= count; j += 8) {
    __m256d lo, hi;
    IndicesAvx2(first + j, lo, hi);
    __m256i k;
    __m256 t;
    SplitAvx2(_mm256_mul_pd(lo, scale), _mm256_mul_pd(hi, scale), k, t);
    const __m256i k1 = _mm256_and_si256(k, mask);
    const __m256 y0 = _mm256_i32gather_ps(cycle, _mm256_and_si256(_mm256_sub_epi32(k1, one), mask), 4);
    const __m256 y1 = _mm256_i32gather_ps(cycle, k1, 4);
    const __m256 y2 = _mm256_i32gather_ps(cycle, _mm256_and_si256(_mm256_add_epi32(k1, one), mask), 4);
    const __m256 y3 = _mm256_i32gather_ps(cycle, _mm256_and_si256(_mm256_add_epi32(k1, two), mask), 4);
    _mm256_storeu_ps(out + j, CubicAvx2(y0, y1, y2, y3, t));
  }
  // The plain code after this one (the tail here, the callers) must not meet
  // dirty upper register halves: each of its instructions would wait on them.
  _mm256_zeroupper();
  for (; j < count; ++j) out[j] = PeriodicAt(cycle, n, (first + j) * pointsPerSample);
}
#endif

double Match(const float* ring, int32_t mask, int32_t end, int32_t length, int32_t lag) {
  double xy = 0, xx = 0, yy = 0;
  for (int32_t i = 0; i < length; ++i) {
    const double x = ring[(end - length + i) & mask];
    const double y = ring[(end - length + i - lag) & mask];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xy / std::sqrt(xx * yy + 1e-30);
}

#if defined(TW_SIMD_DISPATCH)
// Match at the four lags lag .. lag + 3, one lane each: every lane sums its
// products in Match's order, in double, so each is Match's value. The
// caller makes sure no index wraps (end - length - lag - 3 >= 0).
__attribute__((target("avx"))) void MatchFourAvx(const float* ring, int32_t end, int32_t length, int32_t lag,
                                                 double* out) {
  __m256d xy = _mm256_setzero_pd(), yy = _mm256_setzero_pd();
  double xx = 0;
  const float* x = ring + end - length;
  const float* y = x - lag - 3;  // y[i + 3 - q] is the sample at lag + q
  for (int32_t i = 0; i < length; ++i) {
    const __m128 four = _mm_loadu_ps(y + i);
    const __m256d yv = _mm256_cvtps_pd(_mm_shuffle_ps(four, four, _MM_SHUFFLE(0, 1, 2, 3)));
    const double xs = x[i];
    const __m256d xv = _mm256_set1_pd(xs);
    xy = _mm256_add_pd(xy, _mm256_mul_pd(xv, yv));
    xx += xs * xs;
    yy = _mm256_add_pd(yy, _mm256_mul_pd(yv, yv));
  }
  alignas(32) double sxy[4], syy[4];
  _mm256_store_pd(sxy, xy);
  _mm256_store_pd(syy, yy);
  _mm256_zeroupper();  // as in PeriodicRunAvx2
  for (int q = 0; q < 4; ++q) out[q] = sxy[q] / std::sqrt(xx * syy[q] + 1e-30);
}

// PeriodicRunAvx2 where the processor has 32 vector registers of sixteen
// lanes: the points of eight samples lie within 32 points of the cycle
// (fewer than four points a sample, as every periodic write-back has), which
// two loads bring in and the lanes pick from; others are gathered.
// (GCC 12's headers build the 256-bit halves of a 512-bit register from an
// undefined value, which its own analysis then reports: a false alarm.)
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
__attribute__((target("arch=x86-64-v4"))) void PeriodicRunAvx512(const float* cycle, int32_t n, int32_t first,
                                                                 int32_t count, double pointsPerSample, float* out) {
  const int32_t m = n - 1;
  const __m256i mask = _mm256_set1_epi32(m), one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2);
  const __m256i three = _mm256_set1_epi32(3);
  const __m256d scale = _mm256_set1_pd(pointsPerSample);
  int32_t j = 0;
  for (; j + 8 <= count; j += 8) {
    __m256d lo, hi;
    IndicesAvx2(first + j, lo, hi);
    __m256i k;
    __m256 t;
    SplitAvx2(_mm256_mul_pd(lo, scale), _mm256_mul_pd(hi, scale), k, t);
    const int32_t kFirst = _mm256_cvtsi256_si32(k), kLast = _mm256_extract_epi32(k, 7);
    const int32_t start = kFirst & m;
    __m256 y0, y1, y2, y3;
    if (kLast >= kFirst && kLast - kFirst <= 28 && start >= 1 && start + 30 <= m) {
      // cycle[start - 1 .. start + 30], not wrapped: lane i's points are
      // the window's r_i .. r_i + 3.
      const __m512 a = _mm512_loadu_ps(cycle + start - 1), b = _mm512_loadu_ps(cycle + start + 15);
      const __m256i r = _mm256_sub_epi32(k, _mm256_set1_epi32(kFirst));
      const __m512i i01 = _mm512_inserti64x4(_mm512_zextsi256_si512(r), _mm256_add_epi32(r, one), 1);
      const __m512i i23 =
          _mm512_inserti64x4(_mm512_zextsi256_si512(_mm256_add_epi32(r, two)), _mm256_add_epi32(r, three), 1);
      const __m512 v01 = _mm512_permutex2var_ps(a, i01, b), v23 = _mm512_permutex2var_ps(a, i23, b);
      y0 = _mm512_castps512_ps256(v01);
      y1 = _mm512_extractf32x8_ps(v01, 1);
      y2 = _mm512_castps512_ps256(v23);
      y3 = _mm512_extractf32x8_ps(v23, 1);
    } else {
      const __m256i k1 = _mm256_and_si256(k, mask);
      y0 = _mm256_i32gather_ps(cycle, _mm256_and_si256(_mm256_sub_epi32(k1, one), mask), 4);
      y1 = _mm256_i32gather_ps(cycle, k1, 4);
      y2 = _mm256_i32gather_ps(cycle, _mm256_and_si256(_mm256_add_epi32(k1, one), mask), 4);
      y3 = _mm256_i32gather_ps(cycle, _mm256_and_si256(_mm256_add_epi32(k1, two), mask), 4);
    }
    _mm256_storeu_ps(out + j, CubicAvx2(y0, y1, y2, y3, t));
  }
  _mm256_zeroupper();  // as in PeriodicRunAvx2
  for (; j < count; ++j) out[j] = PeriodicAt(cycle, n, (first + j) * pointsPerSample);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Match at the count lags first .. first + count - 1 into out.
void MatchLags(const float* ring, int32_t mask, int32_t end, int32_t length, int32_t first, int32_t count,
               double* out) {
  int32_t q = 0;
#if defined(TW_SIMD_DISPATCH)
  if (simd::Avx() && end - length - (first + count - 1) >= 0 && end <= mask + 1) {
    for (; q + 4 <= count; q += 4) MatchFourAvx(ring, end, length, first + q, out + q);
  }
#endif
  for (; q < count; ++q) out[q] = Match(ring, mask, end, length, first + q);
}

}  // namespace

double LocalPeriod(const float* ring, int32_t mask, int32_t end, int32_t length) {
  // The lags length - 2 .. length + 1 at once; length + 2 when it is needed.
  double near[4];
  MatchLags(ring, mask, end, length, length - 2, 4, near);
  const double a = near[1];
  const double b = near[2];
  const double c = near[3];
  double period = length;
  if (a > b && a >= c) {
    period = length - 1;
  } else if (c > b) {
    period = length + 1;
  }
  // A parabola through the best of the three and its neighbours.
  const int32_t best = static_cast<int32_t>(period);
  const double l = best == length ? a : (best < length ? near[0] : b);
  const double m = best == length ? b : (best < length ? a : c);
  const double r = best == length ? c : (best < length ? b : Match(ring, mask, end, length, best + 1));
  const double d = l - 2 * m + r;
  if (d < 0) period += std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
  return period;
}

double PeriodNear(const float* ring, int32_t mask, int32_t end, double guess) {
  const int32_t window = static_cast<int32_t>(std::lround(guess));
  const int32_t room = std::max<int32_t>(2, static_cast<int32_t>(0.02 * guess));
  int32_t best = window;
  double bestMatch = -2, left = 0, right = 0;
  // Every lag's match first (several at once), then the search through them.
  constexpr int32_t kMaxLags = 512;
  const int32_t first = window - room - 1, count = 2 * room + 3;
  double matches[kMaxLags];
  const bool listed = count <= kMaxLags;
  if (listed) MatchLags(ring, mask, end, window, first, count, matches);
  auto match = [&](int32_t lag) { return listed ? matches[lag - first] : Match(ring, mask, end, window, lag); };
  double previous = match(window - room - 1);
  double current = match(window - room);
  for (int32_t lag = window - room; lag <= window + room; ++lag) {
    const double next = match(lag + 1);
    if (current > bestMatch) {
      bestMatch = current;
      best = lag;
      left = previous;
      right = next;
    }
    previous = current;
    current = next;
  }
  double period = best;
  const double d = left - 2 * bestMatch + right;
  if (d < 0) period += std::clamp(0.5 * (left - right) / d, -0.5, 0.5);
  return period;
}

void StartPeriodBlend(tRaisedCosine& blend, int32_t n) { blend.Start(n, 0.0); }

void ReadPeriod(const float* ring, int32_t mask, int32_t start, double period, int32_t limit, float* out, int32_t n) {
  tRaisedCosine blend;
  StartPeriodBlend(blend, n);
  ReadPeriodRange(ring, mask, start, period, limit, out, n, 0, n, blend);
}

namespace {

template <class Weight>
void ReadPeriodPoints(const float* ring, int32_t mask, int32_t start, double period, int32_t limit, float* out,
                      int32_t n, int32_t from, int32_t to, Weight& weight) {
  // Offsets from start beyond the newest sample are clamped to it.
  const int32_t last = (limit - start) & mask;
  const double step = period / n;
  // The samples read lie from one period and two samples before start to
  // two after its end; where they neither wrap nor reach past the newest,
  // they are read straight.
  const int32_t reach = static_cast<int32_t>(std::ceil(period)) + 3;
  const bool straight = start - reach >= 0 && start + reach <= mask && reach <= last;
  // Each of the two reads (the period and the one before it) keeps its
  // segment.
  tSegment now, before;
  auto value = [&](tSegment & segment, double p) __attribute__((always_inline)) {
    // The whole part rounded down, without a call (p lies within a period
    // and three samples of 0, far inside the integers).
    int32_t k = static_cast<int32_t>(p);
    if (k > p) --k;
    const float t = static_cast<float>(p - k);
    if (!(segment.Valid && segment.K == k)) {
      if (straight) {
        const float* x = ring + start + k;
        segment.Set(k, x[-1], x[0], x[1], x[2]);
      } else {
        auto at = [&](int32_t offset) { return ring[(start + std::min(offset, last)) & mask]; };
        segment.Set(k, at(k - 1), at(k), at(k + 1), at(k + 2));
      }
    }
    return segment.At(t);
  };
  int32_t i = from;
#if defined(TW_SIMD_DISPATCH)
  if (straight && simd::Avx2()) {
    i = ReadStraightAvx2(ring + start, -start, mask - start, period, step, out, from, to, weight);
  }
#endif
  for (; i < to; ++i) {
    const double p = i * step;
    // The period from start, blended along a raised cosine into the period
    // before it: the cycle ends where it begins, with the same slope. A
    // voice's periods are never quite alike, and one period taken as it is
    // would wrap with a step (a click at every cycle, heard after any
    // formant shift as a hiss up to the top of the band).
    const float w = weight(i);
    out[i] = (1.0f - w) * value(now, p) + w * value(before, p - period);
  }
}

}  // namespace

void ReadPeriodRange(const float* ring, int32_t mask, int32_t start, double period, int32_t limit, float* out,
                     int32_t n, int32_t from, int32_t to, tRaisedCosine& blend) {
  auto weight = [&blend](int32_t) { return static_cast<float>(blend.Next()); };
  ReadPeriodPoints(ring, mask, start, period, limit, out, n, from, to, weight);
}

void ReadPeriodRange(const float* ring, int32_t mask, int32_t start, double period, int32_t limit, float* out,
                     int32_t n, int32_t from, int32_t to, const float* weights) {
  auto weight = [weights](int32_t i) { return weights[i]; };
  ReadPeriodPoints(ring, mask, start, period, limit, out, n, from, to, weight);
}

void PeriodBlendWeights(int32_t n, float* weights) {
  tRaisedCosine blend;
  StartPeriodBlend(blend, n);
  for (int32_t i = 0; i < n; ++i) weights[i] = static_cast<float>(blend.Next());
}

float PeriodicAt(const float* cycle, int32_t n, double p) {
  // The whole part rounded down without a call, and the point's index
  // wrapped into the cycle by the mask of its power-of-two length: the same
  // fraction and index as reducing p modulo n first (both are exact).
  int64_t whole = static_cast<int64_t>(p);
  if (static_cast<double>(whole) > p) --whole;
  const float t = static_cast<float>(p - static_cast<double>(whole));
  const int32_t m = n - 1;
  const auto k = static_cast<int32_t>(whole & m);
  return Cubic(cycle[(k - 1) & m], cycle[k], cycle[(k + 1) & m], cycle[(k + 2) & m], t);
}

}  // namespace tw

namespace tw {

void PeriodicRun(const float* cycle, int32_t n, int32_t first, int32_t count, double pointsPerSample, float* out) {
#if defined(TW_SIMD_DISPATCH)
  if (simd::Avx512()) {
    PeriodicRunAvx512(cycle, n, first, count, pointsPerSample, out);
    return;
  }
  if (simd::Avx2()) {
    PeriodicRunAvx2(cycle, n, first, count, pointsPerSample, out);
    return;
  }
#endif
  for (int32_t j = 0; j < count; ++j) out[j] = PeriodicAt(cycle, n, (first + j) * pointsPerSample);
}

}  // namespace tw
