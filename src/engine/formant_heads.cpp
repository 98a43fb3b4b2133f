#include "engine/formant_heads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/fft.h"
#include "engine/periodic_cycle.h"
#include "engine/raised_cosine.h"
#include "platform/fpu.h"
#include "platform/numeric.h"
#include "platform/random.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/simd.h"
#if defined(TW_SIMD_DISPATCH)
#include <immintrin.h>
#endif

namespace tw {

namespace {

// A moved harmonic raised by at most this much keeps its own phase; one
// raised by kCarriedRaise or more takes the carried phase, and in between
// the two are blended (as phasors, in proportion to the raise).
constexpr double kOwnPhaseRaise = 3.0;
constexpr double kCarriedRaise = 8.0;

#if defined(TW_SIMD_DISPATCH)
// The unit phasors of bins 0 .. count - 1 of work (bin k at [2k], [2k + 1]),
// four at a time with CarryPhases' operations lane by lane (square root and
// quotients are exact roundings in either form); returns the first bin not
// done.
__attribute__((target("avx"))) int32_t CarryPhasesAvx(const float* work, int32_t count, float* outRe, float* outIm) {
  const __m256d tiny = _mm256_set1_pd(1e-20), one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m128 lo = _mm_loadu_ps(work + 2 * k), hi = _mm_loadu_ps(work + 2 * k + 4);  // re im re im
    const __m256d re = _mm256_cvtps_pd(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256d im = _mm256_cvtps_pd(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256d m = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(re, re), _mm256_mul_pd(im, im)));
    const __m256d big = _mm256_cmp_pd(m, tiny, _CMP_GT_OQ);
    _mm_storeu_ps(outRe + k, _mm256_cvtpd_ps(_mm256_blendv_pd(one, _mm256_div_pd(re, m), big)));
    _mm_storeu_ps(outIm + k, _mm256_cvtpd_ps(_mm256_blendv_pd(zero, _mm256_div_pd(im, m), big)));
  }
  // The plain code after this must not meet dirty upper register halves.
  _mm256_zeroupper();
  return k;
}

// The band of ShiftBins as plain values, for the vector path below.
struct tBandLanes {
  float BinHz, Ratio, Lo, High, FadeInEnd, FadeOutStart, Factor, Points, Rate;
};

// Classic's moves of the bins from k on, four at a time: each bin's
// frequency, weight and source place with ShiftBins' operations lane by lane,
// then its move with MoveBin's (the sources gathered, each bin writing only
// itself). Returns the first bin not done.
// Bins k .. k + 3: their frequencies, weights and source places with
// ShiftBin's operations lane by lane, and which of them lie outside the band.
struct tBinLanes {
  __m128 Weight, Place, Outside;
};
__attribute__((target("avx2"))) inline tBinLanes BinLanesAvx2(const tBandLanes& b, __m128i bins) {
  const __m128 ratio = _mm_set1_ps(b.Ratio), lo = _mm_set1_ps(b.Lo), high = _mm_set1_ps(b.High);
  const __m128 fadeInEnd = _mm_set1_ps(b.FadeInEnd), fadeOutStart = _mm_set1_ps(b.FadeOutStart);
  const __m128 fk = _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(bins), _mm_set1_ps(b.BinHz)), ratio);
  const __m128 fadeIn = _mm_div_ps(_mm_sub_ps(fk, lo), _mm_sub_ps(fadeInEnd, lo));
  const __m128 fadeOut = _mm_div_ps(_mm_sub_ps(high, fk), _mm_sub_ps(high, fadeOutStart));
  const __m128 below = _mm_cmplt_ps(fk, fadeInEnd);
  const __m128 above = _mm_andnot_ps(below, _mm_cmpgt_ps(fk, fadeOutStart));
  tBinLanes l;
  l.Weight = _mm_or_ps(_mm_or_ps(_mm_and_ps(below, fadeIn), _mm_and_ps(above, fadeOut)),
                       _mm_andnot_ps(_mm_or_ps(below, above), _mm_set1_ps(1.0f)));
  l.Place = _mm_div_ps(_mm_mul_ps(_mm_set1_ps(b.Points), _mm_div_ps(_mm_mul_ps(ratio, fk), _mm_set1_ps(b.Factor))),
                       _mm_set1_ps(b.Rate));
  l.Outside = _mm_or_ps(_mm_cmplt_ps(fk, lo), _mm_cmpgt_ps(fk, high));
  return l;
}

// The new values of bins k .. k + 3 (real and imaginary parts side by side
// in re and im) into w with their weights, w's own where outside.
__attribute__((target("avx2"))) inline void StoreBinsAvx2(float* w, int32_t k, __m128 re, __m128 im, __m128 weight,
                                                          __m128 outside) {
  const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  const __m256 values = _mm256_set_m128(_mm_unpackhi_ps(re, im), _mm_unpacklo_ps(re, im));
  const __m256 weights = _mm256_permutevar8x32_ps(_mm256_zextps128_ps256(weight), pairs);
  const __m256 keep = _mm256_permutevar8x32_ps(_mm256_zextps128_ps256(outside), pairs);
  const __m256 own = _mm256_loadu_ps(w + 2 * k);
  const __m256 moved =
      _mm256_add_ps(_mm256_mul_ps(weights, values), _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(1.0f), weights), own));
  _mm256_storeu_ps(w + 2 * k, _mm256_blendv_ps(moved, own, keep));
}

__attribute__((target("avx2"))) int32_t MoveBinsAvx2(const tBandLanes& b, float* w, const float* x, int32_t n,
                                                     int32_t k, int32_t h) {
  const __m128i top = _mm_set1_epi32(n / 2 + 1), none = _mm_set1_epi32(-1);
  const __m256i pairs = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3), parts = _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
  const __m256 factors = _mm256_set1_ps(b.Factor), ones = _mm256_set1_ps(1.0f);
  for (; k + 3 <= h - 1; k += 4) {
    const __m128i bins = _mm_setr_epi32(k, k + 1, k + 2, k + 3);
    const tBinLanes l = BinLanesAvx2(b, bins);
    const __m128 weight = l.Weight, place = l.Place, outside = l.Outside;
    // A bin outside the band stays; so does one whose source is itself.
    // The source rounded to nearest, 0 for a place that is no number (as
    // RoundToInt); one beyond the spectrum gives nothing.
    const __m128i j = _mm_and_si128(_mm_cvtps_epi32(place), _mm_castps_si128(_mm_cmpord_ps(place, place)));
    const __m128i stays = _mm_or_si128(_mm_castps_si128(outside), _mm_cmpeq_epi32(j, bins));
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi32(j, none), _mm_cmplt_epi32(j, top));
    // Each bin's real and imaginary part side by side.
    const __m256i j2 = _mm256_permutevar8x32_epi32(_mm256_zextsi128_si256(j), pairs);
    const __m256i from = _mm256_add_epi32(_mm256_add_epi32(j2, j2), parts);
    const __m256i valid = _mm256_permutevar8x32_epi32(_mm256_zextsi128_si256(inside), pairs);
    const __m256 source = _mm256_mask_i32gather_ps(_mm256_setzero_ps(), x, from, _mm256_castsi256_ps(valid), 4);
    const __m256 weights = _mm256_permutevar8x32_ps(_mm256_zextps128_ps256(weight), pairs);
    const __m256 keep = _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(_mm256_zextsi128_si256(stays), pairs));
    const __m256 own = _mm256_loadu_ps(w + 2 * k);
    const __m256 moved = _mm256_add_ps(_mm256_div_ps(_mm256_mul_ps(weights, source), factors),
                                       _mm256_mul_ps(_mm256_sub_ps(ones, weights), own));
    _mm256_storeu_ps(w + 2 * k, _mm256_blendv_ps(moved, own, keep));
  }
  _mm256_zeroupper();  // the plain code after this must not meet dirty upper halves
  return k;
}

// What Refined's move reads beside the spectrum: the bins' magnitudes and
// the phases carried from the last cycle.
struct tCarriedLanes {
  const double* Magnitudes;
  bool Carrying;
  int32_t Count;
  const float* Re;
  const float* Im;
};

// Refined's moves (MoveMagnitude) of the bins from k on, four at a time in
// double lanes with its operations in its order; returns the first bin not
// done.
__attribute__((target("avx2"))) int32_t MoveMagnitudesAvx2(const tBandLanes& b, const tCarriedLanes& c, float* w,
                                                           const float* x, int32_t n, int32_t k, int32_t h) {
  const __m128i top = _mm_set1_epi32(n / 2 + 1), zeroI = _mm_setzero_si128(), oneI = _mm_set1_epi32(1);
  const __m128i carried = _mm_set1_epi32(c.Count);
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), factor = _mm256_set1_pd(b.Factor);
  const __m256d tiny = _mm256_set1_pd(1e-20), raise = _mm256_set1_pd(kOwnPhaseRaise);
  const __m256d span = _mm256_set1_pd(kCarriedRaise - kOwnPhaseRaise), normTiny = _mm256_set1_pd(1e-9);
  for (; k + 3 <= h - 1; k += 4) {
    const __m128i bins = _mm_setr_epi32(k, k + 1, k + 2, k + 3);
    const tBinLanes l = BinLanesAvx2(b, bins);
    // The envelope at the place, between the two nearest harmonics (none at
    // DC or beyond the spectrum; a place that is no number reads from 0).
    const __m128 below = _mm_floor_ps(l.Place);
    const __m128i j = _mm_and_si128(_mm_cvttps_epi32(below), _mm_castps_si128(_mm_cmpord_ps(below, below)));
    const __m128i j1 = _mm_add_epi32(j, oneI);
    const __m128i inJ = _mm_and_si128(_mm_cmpgt_epi32(j, zeroI), _mm_cmplt_epi32(j, top));
    const __m128i inJ1 = _mm_and_si128(_mm_cmpgt_epi32(j1, zeroI), _mm_cmplt_epi32(j1, top));
    const __m256d mj =
        _mm256_mask_i32gather_pd(zero, c.Magnitudes, j, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(inJ)), 8);
    const __m256d mj1 =
        _mm256_mask_i32gather_pd(zero, c.Magnitudes, j1, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(inJ1)), 8);
    const __m256d t = _mm256_cvtps_pd(_mm_sub_ps(l.Place, below));
    const __m256d m =
        _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, t), mj), _mm256_mul_pd(t, mj1)), factor);
    // The bin's own phase, where it has a magnitude.
    const __m256d own = _mm256_loadu_pd(c.Magnitudes + k);
    const __m128 xa = _mm_loadu_ps(x + 2 * k), xb = _mm_loadu_ps(x + 2 * k + 4);
    const __m256d xRe = _mm256_cvtps_pd(_mm_shuffle_ps(xa, xb, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256d xIm = _mm256_cvtps_pd(_mm_shuffle_ps(xa, xb, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m256d big = _mm256_cmp_pd(own, tiny, _CMP_GT_OQ);
    const __m256d ownRe = _mm256_and_pd(big, _mm256_div_pd(xRe, own));
    const __m256d ownIm = _mm256_and_pd(big, _mm256_div_pd(xIm, own));
    __m256d re = _mm256_blendv_pd(m, _mm256_mul_pd(m, ownRe), big);
    __m256d im = _mm256_and_pd(big, _mm256_mul_pd(m, ownIm));
    if (c.Carrying) {
      const __m128i inCount = _mm_cmpgt_epi32(carried, bins);
      const __m256d carry = _mm256_and_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(inCount)),
                                          _mm256_cmp_pd(m, _mm256_mul_pd(raise, own), _CMP_GT_OQ));
      if (_mm256_movemask_pd(carry) != 0) {
        const __m256d cRe = _mm256_cvtps_pd(_mm_maskload_ps(c.Re + k, inCount));
        const __m256d cIm = _mm256_cvtps_pd(_mm_maskload_ps(c.Im + k, inCount));
        const __m256d raised = _mm256_div_pd(_mm256_sub_pd(_mm256_div_pd(m, own), raise), span);
        const __m256d w2 = _mm256_blendv_pd(one, _mm256_min_pd(raised, one), big);
        const __m256d br = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, w2), ownRe), _mm256_mul_pd(w2, cRe));
        const __m256d bi = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, w2), ownIm), _mm256_mul_pd(w2, cIm));
        const __m256d norm = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(br, br), _mm256_mul_pd(bi, bi)));
        const __m256d ok = _mm256_and_pd(carry, _mm256_cmp_pd(norm, normTiny, _CMP_GT_OQ));
        re = _mm256_blendv_pd(re, _mm256_div_pd(_mm256_mul_pd(m, br), norm), ok);
        im = _mm256_blendv_pd(im, _mm256_div_pd(_mm256_mul_pd(m, bi), norm), ok);
      }
    }
    StoreBinsAvx2(w, k, _mm256_cvtpd_ps(re), _mm256_cvtpd_ps(im), l.Weight, l.Outside);
  }
  _mm256_zeroupper();  // as in MoveBinsAvx2
  return k;
}
#endif

}  // namespace

tFormantShiftedPlaybackHead::tFormantShiftedPlaybackHead(float factor, float lowEdgeFactor, float highEdgeHz,
                                                         float fadeInFraction, float fadeOutFraction)
    : tPlaybackHead(false) {
  MaskFloatingPointExceptions();
  SetFormant(factor, lowEdgeFactor, highEdgeHz, fadeInFraction, fadeOutFraction);
}

void tFormantShiftedPlaybackHead::SetFormant(float factor, float lowEdgeFactor, float highEdgeHz,
                                             float fadeInFraction, float fadeOutFraction) {
  Factor = factor;
  LowEdgeFactor = lowEdgeFactor;
  HighEdgeHz = highEdgeHz;
  FadeInFraction = fadeInFraction;
  FadeOutFraction = fadeOutFraction;
}

tFormantShiftedPlaybackHead::tBand tFormantShiftedPlaybackHead::BandFor(int32_t n, int32_t cycleLength,
                                                                        int32_t sampleRate) const {
  tBand b;
  b.Rate = static_cast<float>(sampleRate);
  const float f0 = b.Rate / static_cast<float>(cycleLength);
  b.Lo = f0 * LowEdgeFactor;
  b.HighEdge = HighEdgeHz;
  b.FadeInEnd = b.Lo + (HighEdgeHz - b.Lo) * FadeInFraction;
  b.FadeOutStart = b.Lo + (HighEdgeHz - b.Lo) * FadeOutFraction;
  b.BinHz = b.Rate / static_cast<float>(n);
  b.LengthRatio = static_cast<float>(cycleLength) / static_cast<float>(n);
  if (SmoothJoins && Factor < 1.0f) {
    // Refined, formants moved down (the octave-up path): the whole spectrum
    // above the lower edge takes the envelope at k / Factor. Harmonics left
    // as they were above the band (or faded into it) would be doubled by the
    // octave above into content the voice never had, far above its own top.
    b.HighEdge = 0.5f * b.Rate;
    b.FadeOutStart = b.Rate;
  }
  return b;
}

float tFormantShiftedPlaybackHead::BinFrequency(const tBand& band, int32_t k) {
  return static_cast<float>(k) * band.BinHz / band.LengthRatio;
}

bool tFormantShiftedPlaybackHead::ShiftBin(const tBand& band, float* w, const float* x, int32_t n,
                                           int32_t k) const {
  const float fk = BinFrequency(band, k);
  if (fk < band.Lo || fk > band.HighEdge) return false;
  float weight = 1.0f;
  if (fk < band.FadeInEnd) {
    weight = (fk - band.Lo) / (band.FadeInEnd - band.Lo);
  } else if (fk > band.FadeOutStart) {
    weight = (band.HighEdge - fk) / (band.HighEdge - band.FadeOutStart);
  }
  MoveBin(w, x, n, k, weight, static_cast<float>(n) * (band.LengthRatio * fk / Factor) / band.Rate);
  return true;
}

// Bin k of w takes weight times source bin round(place) (scaled by
// 1 / Factor) and 1 - weight of itself; a source bin equal to k leaves it.
void tFormantShiftedPlaybackHead::MoveBin(float* w, const float* x, int32_t n, int32_t k, float weight,
                                          float place) const {
  if (SmoothJoins) {
    MoveMagnitude(w, x, n, k, weight, place);
    return;
  }
  const int32_t j = RoundToInt(place);
  if (j == k) return;
  // A source beyond the spectrum (factor below 1 at low rates) has nothing to
  // give.
  float xr = 0.0f;
  float xi = 0.0f;
  if (j >= 0 && j <= n / 2) {
    xr = x[2 * j];
    xi = x[2 * j + 1];
  }
  w[2 * k] = weight * xr / Factor + (1.0f - weight) * w[2 * k];
  w[2 * k + 1] = weight * xi / Factor + (1.0f - weight) * w[2 * k + 1];
}

// Refined: the harmonic keeps its own phase and takes the envelope's
// magnitude at place, interpolated between the two nearest harmonics. A
// phase moved from another harmonic would depend on where the cycle was cut
// (a shift of the cut by d turns harmonic j by j times as much as harmonic
// k = 2j needs), and cycles cut a sample apart would sound different.
void tFormantShiftedPlaybackHead::MoveMagnitude(float* w, const float* x, int32_t n, int32_t k, float weight,
                                                float place) const {
  const int32_t h = n / 2;
  // In double: the squares of loud bins would overflow single precision.
  // The owner's table holds them for the cycle, when it has one.
  const double* table = magnitudes_;
  auto magnitude = [&](int32_t j) {
    if (j < 1 || j > h) return 0.0;  // no envelope at DC or beyond the spectrum
    if (table != nullptr) return table[j];
    const double re = x[2 * j], im = x[2 * j + 1];
    return std::sqrt(re * re + im * im);
  };
  const float below = std::floor(place);
  const int32_t j = TruncToInt(below);
  const double t = place - below;
  const double m = ((1.0 - t) * magnitude(j) + t * magnitude(j + 1)) / Factor;
  const double own = magnitude(k);
  float re = static_cast<float>(m), im = 0.0f;
  double ownRe = 0, ownIm = 0;
  if (own > 1e-20) {
    ownRe = x[2 * k] / own;
    ownIm = x[2 * k + 1] / own;
    re = static_cast<float>(m * ownRe);
    im = static_cast<float>(m * ownIm);
  }
  // A harmonic raised far above its own level (a formant moved onto a weak
  // one) had a phase made mostly of the voice's cycle-to-cycle change and of
  // the read's leakage; raised, that phase would change from cycle to cycle
  // and the section would lose its pitch (consecutive cycles of a moved
  // voice came out nearly opposite, so that it repeated only every other
  // period). Such a harmonic carries on from its phase in the last cycle;
  // one raised by less keeps its own.
  if (carrying_ && k < carriedCount_ && m > kOwnPhaseRaise * own) {
    const double w2 = own > 1e-20 ? std::min(1.0, (m / own - kOwnPhaseRaise) / (kCarriedRaise - kOwnPhaseRaise)) : 1.0;
    const double br = (1 - w2) * ownRe + w2 * carriedRe_[k];
    const double bi = (1 - w2) * ownIm + w2 * carriedIm_[k];
    const double norm = std::sqrt(br * br + bi * bi);
    if (norm > 1e-9) {
      re = static_cast<float>(m * br / norm);
      im = static_cast<float>(m * bi / norm);
    }
  }
  w[2 * k] = weight * re + (1.0f - weight) * w[2 * k];
  w[2 * k + 1] = weight * im + (1.0f - weight) * w[2 * k + 1];
}

void tFormantShiftedPlaybackHead::ShiftBins(float* w, const float* x, int32_t n, int32_t cycleLength,
                                            int32_t sampleRate, int32_t lastBin) const {
  const tBand band = BandFor(n, cycleLength, sampleRate);
  // The loops run to bin h - 1.
  const int32_t h = lastBin >= 1 ? std::min(n / 2, lastBin + 1) : n / 2;
  int32_t k = 1;
#if defined(TW_SIMD_DISPATCH)
  if (simd::Avx2() && (!SmoothJoins || magnitudes_ != nullptr)) {
    const tBandLanes lanes{band.BinHz,    band.LengthRatio,      band.Lo,
                           band.HighEdge, band.FadeInEnd,        band.FadeOutStart,
                           Factor,        static_cast<float>(n), band.Rate};
    if (SmoothJoins) {
      const tCarriedLanes carried{magnitudes_, carrying_, carriedCount_, carriedRe_, carriedIm_};
      k = MoveMagnitudesAvx2(lanes, carried, w, x, n, k, h);
    } else {
      k = MoveBinsAvx2(lanes, w, x, n, k, h);
    }
  }
#endif
#if defined(__SSE2__)
  // The divisions of four bins at a time, each lane with the operations of
  // ShiftBin, so the bits are the same; the moves stay one by one.
  const __m128 binHz = _mm_set1_ps(band.BinHz), ratio = _mm_set1_ps(band.LengthRatio);
  const __m128 lo = _mm_set1_ps(band.Lo), high = _mm_set1_ps(band.HighEdge);
  const __m128 fadeInEnd = _mm_set1_ps(band.FadeInEnd), fadeOutStart = _mm_set1_ps(band.FadeOutStart);
  const __m128 factor = _mm_set1_ps(Factor), points = _mm_set1_ps(static_cast<float>(n));
  const __m128 rate = _mm_set1_ps(band.Rate), one = _mm_set1_ps(1.0f);
  alignas(16) float fks[4], weights[4], places[4];
  for (; k + 3 <= h - 1; k += 4) {
    const __m128 kf = _mm_cvtepi32_ps(_mm_set_epi32(k + 3, k + 2, k + 1, k));
    const __m128 fk = _mm_div_ps(_mm_mul_ps(kf, binHz), ratio);
    const __m128 fadeIn = _mm_div_ps(_mm_sub_ps(fk, lo), _mm_sub_ps(fadeInEnd, lo));
    const __m128 fadeOut = _mm_div_ps(_mm_sub_ps(high, fk), _mm_sub_ps(high, fadeOutStart));
    const __m128 below = _mm_cmplt_ps(fk, fadeInEnd);
    const __m128 above = _mm_andnot_ps(below, _mm_cmpgt_ps(fk, fadeOutStart));
    const __m128 weight = _mm_or_ps(_mm_or_ps(_mm_and_ps(below, fadeIn), _mm_and_ps(above, fadeOut)),
                                    _mm_andnot_ps(_mm_or_ps(below, above), one));
    const __m128 place = _mm_div_ps(_mm_mul_ps(points, _mm_div_ps(_mm_mul_ps(ratio, fk), factor)), rate);
    _mm_store_ps(fks, fk);
    _mm_store_ps(weights, weight);
    _mm_store_ps(places, place);
    for (int q = 0; q < 4; ++q) {
      if (fks[q] < band.Lo || fks[q] > band.HighEdge) continue;
      MoveBin(w, x, n, k + q, weights[q], places[q]);
    }
  }
#endif
  for (; k <= h - 1; ++k) ShiftBin(band, w, x, n, k);
}

int32_t tFormantShiftedPlaybackHead::CycleLengthOf(const tCycleSpectrum& cycle) const {
  int32_t length = cycle.End - cycle.Start;
  if (length <= 0) length += BufferLength;
  return length;
}

void tFormantShiftedPlaybackHead::FinishCycle(const tCycleSpectrum& cycle, float* work,
                                              tCycleResampler& resampler) {
  InverseTransform(cycle, work);
  WriteBack(cycle, work, resampler, 0, 1);
}

void tFormantShiftedPlaybackHead::InverseTransform(const tCycleSpectrum& cycle, float* work) const {
  const int32_t n = cycle.N;
  const int32_t h = n / 2;
  // Our transform raises nothing, so no guard is needed around it.
  PackSpectrum(work, n);
  RealFFT(work, h, -1);
  // h is a power of two: the product with 1/h is the quotient exactly.
  const float invH = 1.0f / static_cast<float>(h);
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128 scale = _mm_set1_ps(invH);
  for (; i + 4 <= n; i += 4) _mm_storeu_ps(work + i, _mm_mul_ps(_mm_loadu_ps(work + i), scale));
#endif
  for (; i < n; ++i) work[i] = work[i] * invH;
}

void tFormantShiftedPlaybackHead::WriteBack(const tCycleSpectrum& cycle, const float* work, tCycleResampler& resampler,
                                            int part, int parts) {
  if (cycle.Period > 0) {
    WritePeriodic(cycle, work, part, parts);
    return;
  }
  if (part != 0) return;
  resampler.WriteCycleFrom(work, cycle.N, Buffer, BufferLength, cycle.Start, cycle.End);
  if (SmoothJoins) SmoothJoin(cycle);
}

void tFormantShiftedPlaybackHead::WritePeriodic(const tCycleSpectrum& cycle, const float* work, int part, int parts) {
  const int32_t mask = BufferLength - 1;
  const int32_t length = CycleLengthOf(cycle);
  const double pointsPerSample = cycle.N / cycle.Period;
  if (part == 0) {
    writeFade_ = std::min(kJoinMax, length / 2);
    writeJoins_ = joinEnd_ == (cycle.Start & mask) && joinTailLength_ >= writeFade_ && writeFade_ > 0;
    writeGains_ = writeJoins_ ? FadeGains(writeFade_) : nullptr;
  }
  const auto from = static_cast<int32_t>(static_cast<int64_t>(length) * part / parts);
  const auto to = static_cast<int32_t>(static_cast<int64_t>(length) * (part + 1) / parts);
  // The cycle's values a run at a time (PeriodicRun takes several at once),
  // then each one's gain and fade in order.
  constexpr int32_t kRun = 64;
  float values[kRun];
  for (int32_t run = from; run < to; run += kRun) {
    const int32_t count = std::min(kRun, to - run);
    PeriodicRun(work, cycle.N, run, count, pointsPerSample, values);
    if (cycle.Gains != nullptr) {
      for (int32_t j = 0; j < count; ++j) values[j] *= GainAt(cycle, run + j);
    }
    // The fade-in's share of the run, along its ramp in order.
    const int32_t faded = writeJoins_ ? std::clamp(writeFade_ - run, 0, count) : 0;
    for (int32_t j = 0; j < faded; ++j) {
      const float g = writeGains_[run + j];
      values[j] = g * values[j] + (1.0f - g) * joinTail_[run + j];
    }
    // Into the ring in at most two straight pieces (it may wrap).
    const int32_t at = (cycle.Start + run) & mask;
    const int32_t first = std::min(count, BufferLength - at);
    std::copy(values, values + first, Buffer + at);
    std::copy(values + first, values + count, Buffer);
  }
  if (part + 1 < parts) return;
  // Enough of the continuation for the next cycle's fade-in (half its length) if it
  // is up to half as long again as this one. The last one's is kept too.
  std::copy(joinTail_, joinTail_ + joinTailLength_, olderTail_);
  olderTailLength_ = joinTailLength_;
  olderEnd_ = joinEnd_;
  const int32_t tail = std::min(kJoinMax, (3 * length) / 4 + 1);
  const float last = cycle.Gains != nullptr ? cycle.Gains[cycle.GainCount - 1] : 1.0f;
  PeriodicRun(work, cycle.N, length, tail, pointsPerSample, joinTail_);
  for (int32_t j = 0; j < tail; ++j) joinTail_[j] = last * joinTail_[j];
  joinTailLength_ = tail;
  joinEnd_ = cycle.End & mask;
}

// A voice's cycles are about as long as the last ones, so the fade of each
// takes one of the last two ramps again.
const float* tFormantShiftedPlaybackHead::FadeGains(int32_t length) {
  for (const tFadeGains& f : fades_) {
    if (f.Length == length) return f.Gain;
  }
  tFadeGains& f = fades_[nextFade_];
  nextFade_ = 1 - nextFade_;
  tRaisedCosine ramp;
  ramp.Start(length);
  for (int32_t i = 0; i < length; ++i) f.Gain[i] = static_cast<float>(ramp.Next());
  f.Length = length;
  return f.Gain;
}

float tFormantShiftedPlaybackHead::GainAt(const tCycleSpectrum& cycle, int32_t i) {
  const int32_t q = i / cycle.GainStep;
  if (q + 1 >= cycle.GainCount) return cycle.Gains[cycle.GainCount - 1];
  const float t = static_cast<float>(i - q * cycle.GainStep) / static_cast<float>(cycle.GainStep);
  return (1.0f - t) * cycle.Gains[q] + t * cycle.Gains[q + 1];
}

const float* tFormantShiftedPlaybackHead::TailEndingAt(int32_t end, int32_t& length) const noexcept {
  const int32_t at = end & (BufferLength - 1);
  if (joinEnd_ >= 0 && joinEnd_ == at) {
    length = joinTailLength_;
    return joinTail_;
  }
  if (olderEnd_ >= 0 && olderEnd_ == at) {
    length = olderTailLength_;
    return olderTail_;
  }
  length = 0;
  return joinTail_;
}

// A re-synthesised cycle is periodic in its own length, so what would follow
// its end is its own beginning. The next cycle fades in from that along a
// raised cosine over its first half, and its own beginning, as it came from
// the transform, is kept for the cycle after it.
void tFormantShiftedPlaybackHead::SmoothJoin(const tCycleSpectrum& cycle) {
  const int32_t mask = BufferLength - 1;
  const int32_t length = CycleLengthOf(cycle);
  const int32_t fade = std::min(kJoinMax, length / 2);
  float fresh[kJoinMax];
  for (int32_t j = 0; j < fade; ++j) fresh[j] = Buffer[(cycle.Start + j) & mask];
  if (joinEnd_ == cycle.Start && joinTailLength_ >= fade && fade > 0) {
    tRaisedCosine ramp;
    ramp.Start(fade);
    for (int32_t j = 0; j < fade; ++j) {
      const float g = static_cast<float>(ramp.Next());
      float& y = Buffer[(cycle.Start + j) & mask];
      y = g * y + (1.0f - g) * joinTail_[j];
    }
  }
  std::copy(joinTail_, joinTail_ + joinTailLength_, olderTail_);
  olderTailLength_ = joinTailLength_;
  olderEnd_ = joinEnd_;
  std::copy(fresh, fresh + fade, joinTail_);
  joinTailLength_ = fade;
  joinEnd_ = cycle.End & mask;
}

bool tFormantShiftedPlaybackHead::BeginCycle(const tCycleSpectrum& cycle, float* work) const {
  if (cycle.N < 2 || Buffer == nullptr) return false;
  std::memcpy(work, cycle.Bins, sizeof(float) * static_cast<size_t>(cycle.N + 2));
  return true;
}

bool tFormantShiftedPlaybackHead::ShiftCycle(const tCycleSpectrum& cycle, float* work) {
  if (!BeginCycle(cycle, work)) return false;
  magnitudes_ = cycle.Magnitudes;
  carrying_ = SmoothJoins && cycle.Period > 0 && carriedEnd_ == (cycle.Start & (BufferLength - 1));
  // Refined: the harmonics above half the rate are cleared below, so they
  // are not moved first.
  const int32_t lastBin = cycle.Period > 0 ? std::max(1, static_cast<int32_t>(cycle.Period / 2)) : 0;
  ShiftBins(work, cycle.Bins, cycle.N, CycleLengthOf(cycle), cycle.SampleRate, lastBin);
  magnitudes_ = nullptr;
  if (cycle.Period > 0) {
    // Refined: nothing moved above half the rate, where the write-back at
    // the ring's times would fold it down.
    for (int32_t k = static_cast<int32_t>(cycle.Period / 2) + 1; k <= cycle.N / 2; ++k)
      work[2 * k] = work[2 * k + 1] = 0.0f;
    if (SmoothJoins) CarryPhases(cycle, work);
  }
  carrying_ = false;
  return true;
}

// The moved cycle's phases, for the next cycle. They are phases from the
// cycle's start, which lies at the same point of the voice's cycle as the
// next one's (both are cut there), so they carry over as they are: a
// harmonic that keeps its own phase finds the same from cycle to cycle.
void tFormantShiftedPlaybackHead::CarryPhases(const tCycleSpectrum& cycle, const float* work) {
  const int32_t count = std::min(kCarriedHarmonics, static_cast<int32_t>(cycle.Period / 2) + 1);
  int32_t k = 0;
#if defined(TW_SIMD_DISPATCH)
  if (simd::Avx()) k = CarryPhasesAvx(work, count, carriedRe_, carriedIm_);
#endif
  for (; k < count; ++k) {
    const double re = work[2 * k], im = work[2 * k + 1];
    const double m = std::sqrt(re * re + im * im);
    carriedRe_[k] = m > 1e-20 ? static_cast<float>(re / m) : 1.0f;
    carriedIm_[k] = m > 1e-20 ? static_cast<float>(im / m) : 0.0f;
  }
  carriedCount_ = count;
  carriedEnd_ = cycle.End & (BufferLength - 1);
}

void tFormantShiftedPlaybackHead::ProcessCycle(const tCycleSpectrum& cycle, float* work, tCycleResampler& resampler) {
  if (ShiftCycle(cycle, work)) FinishCycle(cycle, work, resampler);
}

namespace {
// |bin|, with tiny magnitudes taken as the squared magnitude itself.
float Magnitude(const float* w, int32_t k) {
  const float q = w[2 * k] * w[2 * k] + w[2 * k + 1] * w[2 * k + 1];
  return q > 0.000001f ? std::sqrt(q) : q;
}
}  // namespace

void tDemonPlaybackHead::ShiftBinsDemon(float* w, const float* x, int32_t n, int32_t cycleLength,
                                        int32_t sampleRate) const {
  const tBand band = BandFor(n, cycleLength, sampleRate);
  const int32_t h = n / 2;
  for (int32_t k = 1; k <= h - 1; ++k) {
    bool hasMagnitude = false;
    float m = 0.0f;
    if (ShiftBin(band, w, x, n, k)) {
      m = Magnitude(w, k);
      hasMagnitude = true;
    } else if (BinFrequency(band, k) > band.HighEdge) {
      m = Magnitude(w, k);
      hasMagnitude = true;
    }
    if (hasMagnitude && k < h / 2) {
      if (RandomFloat() < 0.5) m = -m;
      w[2 * k] = (1.0f - DemonMix) * w[2 * k];
      w[2 * k + 1] = (1.0f - DemonMix) * w[2 * k + 1] + DemonMix * m;
    }
  }
}

bool tDemonPlaybackHead::ShiftCycle(const tCycleSpectrum& cycle, float* work) {
  if (!BeginCycle(cycle, work)) return false;
  ShiftBinsDemon(work, cycle.Bins, cycle.N, CycleLengthOf(cycle), cycle.SampleRate);
  return true;
}

void tDemonPlaybackHead::ProcessCycle(const tCycleSpectrum& cycle, float* work,
                                      tCycleResampler& resampler) {
  if (ShiftCycle(cycle, work)) FinishCycle(cycle, work, resampler);
}

}  // namespace tw
