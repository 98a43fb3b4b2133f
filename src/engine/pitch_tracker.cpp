#include "engine/pitch_tracker.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/engine_limits.h"
#include "platform/fpu.h"
#include "platform/simd.h"

#if defined(TW_SIMD_DISPATCH)
#include <immintrin.h>
#endif

namespace tw {

namespace {
constexpr float kThreshold = 0.2f;      // a dip below this is a period
constexpr float kVoicedLimit = 0.45f;   // the deepest dip above this: no pitch
constexpr float kSilence = 0.003f;      // RMS below which nothing is analysed
constexpr float kOctaveMargin = 0.12f;  // how much deeper a dip at twice the lag must be,
constexpr float kOctaveRatio = 0.35f;   // absolutely and relatively
constexpr float kHoldLimit = 0.5f;      // the previous period holds while its dip is below this
}  // namespace

void tPitchTracker::tBiquad::LowPass(double hz, double q, double rate) {
  const double w = 2 * std::numbers::pi * hz / rate;
  const double alpha = std::sin(w) / (2 * q);
  const double c = std::cos(w);
  const double a0 = 1 + alpha;
  B0 = (1 - c) / 2 / a0;
  B1 = (1 - c) / a0;
  B2 = B0;
  A1 = -2 * c / a0;
  A2 = (1 - alpha) / a0;
  Z1 = Z2 = 0;
}

tPitchTracker::tPitchTracker() { SetSampleRate(kDefaultEngineRate); }

void tPitchTracker::SetSampleRate(int32_t sampleRate) {
  MaskFloatingPointExceptions();
  rate_ = EngineRate(sampleRate);
  factor_ = std::max<int32_t>(1, rate_ / 11025);
  const double decimated = static_cast<double>(rate_) / factor_;
  tauMax_ = std::min<int32_t>(kMaxTau, static_cast<int32_t>(std::ceil(decimated / kMinHz)));
  tauMin_ = std::max<int32_t>(2, static_cast<int32_t>(decimated / kMaxHz));
  window_ = tauMax_;
  // Fourth-order Butterworth at 80 % of the decimated Nyquist frequency.
  const double cutoff = 0.4 * decimated;
  if (factor_ > 1) {
    aa1_.LowPass(cutoff, 0.5412, rate_);
    aa2_.LowPass(cutoff, 1.3066, rate_);
  } else {
    aa1_ = tBiquad{};
    aa2_ = tBiquad{};
  }
  Reset();
}

void tPitchTracker::Reset() {
  MaskFloatingPointExceptions();
  std::fill(std::begin(ring_), std::end(ring_), 0.0f);
  aa1_.Z1 = aa1_.Z2 = aa2_.Z1 = aa2_.Z2 = 0;
  phase_ = 0;
  written_ = 0;
  lagsDone_ = 0;
  sinceHop_ = 0;
  analysing_ = false;
  Period = 0;
  Aperiodicity = 1.0f;
  lastTau_ = 0;
}

void tPitchTracker::Decimated(float x) {
  ring_[written_ & (kRing - 1)] = x;
  ++written_;
  if (written_ < window_ + tauMax_ + 1) return;  // not a whole stretch yet
  ++sinceHop_;
  if (analysing_) ComputeLags(static_cast<int32_t>((static_cast<int64_t>(tauMax_ + 1) * sinceHop_ + kHop - 1) / kHop));
  if (sinceHop_ >= kHop || !analysing_) {
    if (analysing_) {
      ComputeLags(tauMax_ + 1);
      Conclude();
    }
    BeginAnalysis();
  }
}

// Copies the newest stretch out of the ring; its lags are computed over the
// next hop.
void tPitchTracker::BeginAnalysis() {
  const int32_t length = window_ + tauMax_ + 1;
  const int32_t start = written_ - length;
  double energy = 0;
  for (int32_t j = 0; j < length; ++j) {
    const float v = ring_[(start + j) & (kRing - 1)];
    frame_[j] = v;
    energy += static_cast<double>(v) * v;
  }
  frameEnergy_ = static_cast<float>(energy / length);
  diff_[0] = 0;
  lagsDone_ = 1;
  sinceHop_ = 0;
  analysing_ = true;
}

// The sum of (a[j] - b[j])^2 over n samples, four lanes at a time where SSE
// is there (this is nearly all the tracker's work).
float tPitchTracker::SquaredDifference(const float* a, const float* b, int32_t n) noexcept {
  int32_t j = 0;
  float sum = 0;
#if defined(__SSE2__)
  __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
  for (; j + 8 <= n; j += 8) {
    const __m128 d0 = _mm_sub_ps(_mm_loadu_ps(a + j), _mm_loadu_ps(b + j));
    const __m128 d1 = _mm_sub_ps(_mm_loadu_ps(a + j + 4), _mm_loadu_ps(b + j + 4));
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(d0, d0));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(d1, d1));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_add_ps(acc0, acc1));
  sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#endif
  for (; j < n; ++j) {
    const float d = a[j] - b[j];
    sum += d * d;
  }
  return sum;
}

#if defined(TW_SIMD_DISPATCH)
namespace {
// SquaredDifference eight lanes at a time: lane l sums the samples l, l + 8,
// ... as the two four-lane sums of the SSE path do, and the lanes are added
// up in the same order, so the bits are the same.
__attribute__((target("avx"))) float SquaredDifferenceAvx(const float* a, const float* b, int32_t n) noexcept {
  int32_t j = 0;
  __m256 acc = _mm256_setzero_ps();
  for (; j + 8 <= n; j += 8) {
    const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(a + j), _mm256_loadu_ps(b + j));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(d, d));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1)));
  float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  for (; j < n; ++j) {
    const float d = a[j] - b[j];
    sum += d * d;
  }
  return sum;
}

// Two neighbouring lags at once, SquaredDifferenceAvx's sum in each half of
// the register: the lower half for b0, the upper for b1 (the newest window,
// a, is the same for both and is loaded once). Each half adds in the order
// the eight-lane path does, so the bits are the same.
__attribute__((target("avx512f,avx512dq"))) void SquaredDifferencePairAvx512(const float* a, const float* b0,
                                                                             const float* b1, int32_t n, float& sum0,
                                                                             float& sum1) noexcept {
  int32_t j = 0;
  __m512 acc = _mm512_setzero_ps();
  for (; j + 8 <= n; j += 8) {
    const __m512 x = _mm512_maskz_broadcast_f32x8(0xFFFF, _mm256_loadu_ps(a + j));
    const __m512 y = _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(b0 + j)), _mm256_loadu_ps(b1 + j), 1);
    const __m512 d = _mm512_sub_ps(x, y);
    acc = _mm512_add_ps(acc, _mm512_mul_ps(d, d));
  }
  const __m256 lo = _mm512_maskz_extractf32x8_ps(0xFF, acc, 0), hi = _mm512_maskz_extractf32x8_ps(0xFF, acc, 1);
  alignas(16) float lanes[8];
  _mm_store_ps(lanes, _mm_add_ps(_mm256_castps256_ps128(lo), _mm256_extractf128_ps(lo, 1)));
  _mm_store_ps(lanes + 4, _mm_add_ps(_mm256_castps256_ps128(hi), _mm256_extractf128_ps(hi, 1)));
  float s0 = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
  float s1 = (lanes[4] + lanes[5]) + (lanes[6] + lanes[7]);
  for (; j < n; ++j) {
    const float d0 = a[j] - b0[j], d1 = a[j] - b1[j];
    s0 += d0 * d0;
    s1 += d1 * d1;
  }
  sum0 = s0;
  sum1 = s1;
}
}  // namespace
#endif

void tPitchTracker::ComputeLags(int32_t upTo) {
  upTo = std::min(upTo, tauMax_ + 1);
  // A silent stretch has no pitch: its lags are not worth computing.
  if (frameEnergy_ < kSilence * kSilence) {
    lagsDone_ = std::max(lagsDone_, upTo);
    return;
  }
  // The newest window against the stretch tau earlier: after an onset the
  // pitch is found as soon as a few periods of the voice are in.
  const float* newest = frame_ + tauMax_ + 1;
#if defined(TW_SIMD_DISPATCH)
  if (simd::Avx512()) {
    int32_t tau = lagsDone_;
    for (; tau + 2 <= upTo; tau += 2) {
      SquaredDifferencePairAvx512(newest, newest - tau, newest - tau - 1, window_, diff_[tau], diff_[tau + 1]);
    }
    if (tau < upTo) diff_[tau] = SquaredDifferenceAvx(newest, newest - tau, window_);
    lagsDone_ = std::max(lagsDone_, upTo);
    return;
  }
  if (simd::Avx()) {
    for (int32_t tau = lagsDone_; tau < upTo; ++tau) diff_[tau] = SquaredDifferenceAvx(newest, newest - tau, window_);
    lagsDone_ = std::max(lagsDone_, upTo);
    return;
  }
#endif
  for (int32_t tau = lagsDone_; tau < upTo; ++tau) diff_[tau] = SquaredDifference(newest, newest - tau, window_);
  lagsDone_ = std::max(lagsDone_, upTo);
}

void tPitchTracker::Conclude() {
  if (frameEnergy_ < kSilence * kSilence) {
    Period = 0;
    Aperiodicity = 1.0f;
    lastTau_ = 0;
    return;
  }
  // Cumulative-mean normalisation, in place: d'(tau) = d(tau) tau / sum.
  double running = 0;
  for (int32_t tau = 1; tau <= tauMax_; ++tau) {
    running += diff_[tau];
    diff_[tau] = running > 0 ? static_cast<float>(diff_[tau] * tau / running) : 1.0f;
  }
  auto localMin = [&](int32_t tau) {
    while (tau + 1 < tauMax_ && diff_[tau + 1] < diff_[tau]) ++tau;
    return tau;
  };
  int32_t chosen = -1;
  for (int32_t tau = tauMin_; tau < tauMax_; ++tau) {
    if (diff_[tau] < kThreshold) {
      chosen = localMin(tau);
      break;
    }
  }
  if (chosen < 0) {
    int32_t best = tauMin_;
    for (int32_t tau = tauMin_; tau < tauMax_; ++tau) {
      if (diff_[tau] < diff_[best]) best = tau;
    }
    if (diff_[best] < kVoicedLimit) chosen = best;
  }
  if (chosen < 0) {
    Period = 0;
    Aperiodicity = 1.0f;
    lastTau_ = 0;
    return;
  }
  // A dip below the threshold at half the period (a strong second harmonic,
  // a first formant on it) gives way to one at twice its lag that is much
  // deeper: the true period repeats the waveform far better. Much deeper
  // means by a margin too, not only by the ratio: on a steady voice both
  // dips are near 0, and the one at twice the lag is the smaller one only
  // because the normalisation there averages over more lags.
  bool doubled = false;
  while (2 * chosen + 1 < tauMax_) {
    int32_t twice = 2 * chosen - 2;
    for (int32_t tau = 2 * chosen - 1; tau <= 2 * chosen + 2 && tau < tauMax_; ++tau) {
      if (diff_[tau] < diff_[twice]) twice = tau;
    }
    if (!(diff_[twice] < kOctaveRatio * diff_[chosen] && diff_[chosen] - diff_[twice] > kOctaveMargin)) break;
    chosen = twice;
    doubled = true;
  }
  // Continuity: a dip near the previous period is taken over one an octave
  // below it while it is a fair one: with a few percent of jitter the few
  // periods of the window may by chance repeat better after two of them
  // (a voice that drops an octave no longer repeats after the old period at
  // all). Not the other way: a voice that repeats after one period also
  // repeats after two, nearly as well, so a period once taken an octave too
  // long would be kept for good; nor over a dip found much deeper at twice
  // the lag above.
  if (lastTau_ > 0 && !doubled) {
    const double ratio = chosen / lastTau_;
    if (std::fabs(ratio - 2.0) < 0.3) {
      const int32_t lo = std::max(tauMin_, static_cast<int32_t>(lastTau_ * 0.9));
      const int32_t hi = std::min(tauMax_ - 1, static_cast<int32_t>(lastTau_ * 1.1) + 1);
      int32_t near = lo;
      for (int32_t tau = lo; tau <= hi; ++tau) {
        if (diff_[tau] < diff_[near]) near = tau;
      }
      if (near > lo && near < hi && diff_[near] < kHoldLimit) chosen = near;
    }
  }
  double tau = chosen;
  if (chosen > 1 && chosen < tauMax_) {
    const double a = diff_[chosen - 1], b = diff_[chosen], c = diff_[chosen + 1];
    const double d = a - 2 * b + c;
    if (d > 0) tau += std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
  }
  if (!std::isfinite(tau)) {
    Period = 0;
    lastTau_ = 0;
    return;
  }
  Aperiodicity = diff_[chosen];
  lastTau_ = tau;
  Period = tau * factor_;
}

}  // namespace tw
