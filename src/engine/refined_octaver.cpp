#include "engine/refined_octaver.h"

#include <algorithm>
#include <cmath>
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

#if defined(TW_SIMD_DISPATCH)
// The half-sample read's sum eight lanes at a time: lane l sums the
// products l, l + 8, ... in their order, as the two four-lane sums of the
// SSE path do, and the lanes are added up in the same order, so the bits
// are the same on either path.
__attribute__((target("avx"))) float KernelSumAvx(const float* x, const float* kernel, int32_t n) noexcept {
  __m256 acc = _mm256_setzero_ps();
  for (int32_t j = 0; j < n; j += 8) {
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(x + j), _mm256_loadu_ps(kernel + j)));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1)));
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}
#endif

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

tRefinedOctaver::tRefinedOctaver(bool up) : Up(up), avx_(simd::Avx()) {
  MaskFloatingPointExceptions();
  // x(n + 1/2) = sum h[k] (x(n - k) + x(n + 1 + k)): a sinc at half-sample
  // offsets under a Kaiser window (beta 11), scaled to unit gain at DC.
  constexpr double kBeta = 11.0;
  double sum = 0;
  for (int32_t k = 0; k < kHalfTaps; ++k) {
    const double t = k + 0.5;
    const double r = t / (kHalfTaps + 0.5);
    const double w = BesselI0(kBeta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(kBeta);
    h_[k] = static_cast<float>(std::sin(std::numbers::pi * t) / (std::numbers::pi * t) * w);
    sum += 2 * h_[k];
  }
  for (float& c : h_) c = static_cast<float>(c / sum);
  for (int32_t k = 0; k < kHalfTaps; ++k) kernel_[kHalfTaps - 1 - k] = kernel_[kHalfTaps + k] = h_[k];
  SetSampleRate(kDefaultEngineRate);
}

int32_t tRefinedOctaver::RingLengthFor(int32_t sampleRate) noexcept {
  const int32_t rate = EngineRate(sampleRate);
  return rate > 100000 ? kLongestRing : (rate > 50000 ? kLongestRing / 2 : kLongestRing / 4);
}

std::vector<float> tRefinedOctaver::MakeRing(int32_t length) {
  MaskFloatingPointExceptions();
  return std::vector<float>(kLabelledSize * static_cast<size_t>(std::max(length, 0)), 0.0f);
}

void tRefinedOctaver::AdoptRing(std::vector<float>& ring) noexcept {
  MaskFloatingPointExceptions();
  ring_.swap(ring);
  const size_t length = ring_.size() / kLabelledSize;
  const bool whole = length > 0 && (length & (length - 1)) == 0 && ring_.size() == kLabelledSize * length &&
                     length <= static_cast<size_t>(kLongestRing);
  ringLength_ = whole ? static_cast<int32_t>(length) : 0;
  ringMask_ = whole ? static_cast<int64_t>(length) - 1 : 0;
  periods_ = whole ? ring_.data() + length : nullptr;
  phases_ = whole ? ring_.data() + 2 * length : nullptr;
  Reset();
}

void tRefinedOctaver::SetSampleRate(int32_t sampleRate) {
  MaskFloatingPointExceptions();
  rate_ = EngineRate(sampleRate);
  speed_ = Up ? 2.0 : 0.5;
  margin_ = kHalfTaps + 2;
  // Every length is bounded by the ring (rates far above any real one would
  // ask for more than it holds).
  constexpr int32_t kLongest = kLongestRing / 8;
  auto bounded = [](double samples) { return static_cast<int32_t>(std::lround(std::min<double>(kLongest, samples))); };
  match_ = std::max<int32_t>(32, bounded(0.003 * rate_));
  maxMatch_ = std::max<int32_t>(match_, bounded(0.008 * rate_));
  minJump_ = std::max<int32_t>(8, bounded((Up ? 0.008 : 0.010) * rate_));
  maxPeriod_ = std::max<int32_t>(8, bounded(std::ceil(rate_ / 50.0)));
  minDelay_ = margin_ + maxMatch_ + 2;
  levelDecay_ = std::exp(-1.0 / (0.005 * rate_));  // 5 ms
  coarseStep_ = std::max<int32_t>(1, static_cast<int32_t>(std::lround(std::min(rate_, 1 << 20) / 16000.0)));
  upLowPass_.SetStopEdge(UpStopEdge(), rate_);
  settling_ = false;
  // The half-speed ring holds the input below 0.36 x rate: what lies above
  // would come back as images just above a quarter of the rate, where the
  // interpolator is still in its transition band. An eighth-order
  // Butterworth low-pass, four biquads.
  const double qs[4] = {0.5098, 0.6013, 0.9000, 2.5629};
  const double hz = 0.36 * rate_;
  for (int i = 0; i < 4; ++i) {
    tBiquad& f = lowPass_[i];
    const double w = 2 * std::numbers::pi * hz / rate_;
    const double alpha = std::sin(w) / (2 * qs[i]);
    const double c = std::cos(w);
    const double a0 = 1 + alpha;
    f.B0 = (1 - c) / 2 / a0;
    f.B1 = (1 - c) / a0;
    f.B2 = f.B0;
    f.A1 = -2 * c / a0;
    f.A2 = (1 - alpha) / a0;
  }
  Reset();
}

void tRefinedOctaver::LimitBand(double topHz, bool heard) noexcept {
  if (topHz == bandTop_ && (heard || settling_ || !upLowPass_.Gliding())) return;
  bandTop_ = topHz;
  if (!Up) return;
  settling_ = !heard;
  if (!heard) {
    upLowPass_.GlideStopEdge(UpStopEdge(), rate_, kSettleBandSeconds);
    return;
  }
  // A larger move glides longer: an octave or more over four times as long.
  const double stop = UpStopEdge(), from = upLowPass_.TargetStopEdge();
  const double octaves = from > 0 ? std::fabs(std::log2(stop / from)) : 1.0;
  upLowPass_.GlideStopEdge(stop, rate_, kBandGlideSeconds * (1 + 3 * std::min(1.0, octaves)));
}

// The double-speed read folds whatever lies above a quarter of the rate: the
// stop band begins there at the latest, or at the top of the input's band.
double tRefinedOctaver::UpStopEdge() const noexcept {
  const double stop = 0.25 * rate_;
  return bandTop_ > 0 ? std::min(stop, std::max(kLowestBandHz, bandTop_)) : stop;
}

void tRefinedOctaver::Reset() {
  MaskFloatingPointExceptions();
  std::fill(ring_.begin(), ring_.end(), 0.0f);
  for (tBiquad& f : lowPass_) f.Z1 = f.Z2 = 0;
  upLowPass_.Reset();
  written_ = 0;
  posA_ = posB_ = 0;
  fadeDone_ = fadeLength_ = 0;
  Joins = 0;
  inLevel_ = outLevel_ = 0;
}

float tRefinedOctaver::Read(double pos) const noexcept {
  // Rounded down without a call to floor (this runs twice a sample): the
  // same whole part and fraction for every position a tap can hold.
  int64_t i = static_cast<int64_t>(pos);
  if (static_cast<double>(i) > pos) --i;
  const int64_t mask = ringMask_;
  if (pos - static_cast<double>(i) < 0.25) return ring_[static_cast<size_t>(i & mask)];
#if defined(__SSE2__)
  // The 2 x kHalfTaps samples around the point against the kernel laid out
  // in their order, four at a time. Where they wrap round the ring's end
  // they are copied out first, so that the sum is the same wherever in the
  // ring the point lies (and whatever the ring's length).
  const int64_t first = (i - (kHalfTaps - 1)) & mask;
  const float* x = ring_.data() + first;
  alignas(16) float unwrapped[2 * kHalfTaps];
  if (first + 2 * kHalfTaps > ringLength_) {
    for (int32_t j = 0; j < 2 * kHalfTaps; ++j) unwrapped[j] = ring_[static_cast<size_t>((first + j) & mask)];
    x = unwrapped;
  }
#if defined(TW_SIMD_DISPATCH)
  if (avx_) return KernelSumAvx(x, kernel_, 2 * kHalfTaps);
#endif
  __m128 acc0 = _mm_setzero_ps(), acc1 = _mm_setzero_ps();
  for (int32_t j = 0; j < 2 * kHalfTaps; j += 8) {
    acc0 = _mm_add_ps(acc0, _mm_mul_ps(_mm_loadu_ps(x + j), _mm_loadu_ps(kernel_ + j)));
    acc1 = _mm_add_ps(acc1, _mm_mul_ps(_mm_loadu_ps(x + j + 4), _mm_loadu_ps(kernel_ + j + 4)));
  }
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm_add_ps(acc0, acc1));
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
  float sum = 0;
  for (int32_t k = 0; k < kHalfTaps; ++k) {
    sum += h_[k] * (ring_[static_cast<size_t>((i - k) & mask)] + ring_[static_cast<size_t>((i + 1 + k) & mask)]);
  }
  return sum;
#endif
}

// Normalised cross-correlation of length samples from a and from b.
double tRefinedOctaver::Similarity(int64_t a, int64_t b, int32_t length) const noexcept {
  const int64_t mask = ringMask_;
  // Four partial sums of each, so the loop is not one long dependency chain.
  float xy[4] = {}, xx[4] = {}, yy[4] = {};
  const size_t ia = static_cast<size_t>(a & mask), ib = static_cast<size_t>(b & mask);
  const bool straight = ia + static_cast<size_t>(length) <= static_cast<size_t>(ringLength_) &&
                        ib + static_cast<size_t>(length) <= static_cast<size_t>(ringLength_);
  int32_t j = 0;
  // Above 48 kHz every other sample is compared (the waveform is still
  // sampled far more finely than the jump needs).
  const int32_t stride = rate_ > 48000 ? 2 : 1;
  if (straight) {
    const float* pa = ring_.data() + ia;
    const float* pb = ring_.data() + ib;
#if defined(__SSE2__)
    if (stride == 1) {
      // Lane q holds partial sum q: the same additions in the same order.
      __m128 sxy = _mm_setzero_ps(), sxx = _mm_setzero_ps(), syy = _mm_setzero_ps();
      for (; j + 4 <= length; j += 4) {
        const __m128 x = _mm_loadu_ps(pa + j), y = _mm_loadu_ps(pb + j);
        sxy = _mm_add_ps(sxy, _mm_mul_ps(x, y));
        sxx = _mm_add_ps(sxx, _mm_mul_ps(x, x));
        syy = _mm_add_ps(syy, _mm_mul_ps(y, y));
      }
      _mm_storeu_ps(xy, sxy);
      _mm_storeu_ps(xx, sxx);
      _mm_storeu_ps(yy, syy);
    }
#endif
    for (; j + 4 * stride <= length; j += 4 * stride) {
      for (int q = 0; q < 4; ++q) {
        const int32_t k = j + q * stride;
        xy[q] += pa[k] * pb[k];
        xx[q] += pa[k] * pa[k];
        yy[q] += pb[k] * pb[k];
      }
    }
  } else {
    // Across the ring's end: the same sums in the same order, so that the
    // result does not depend on where in the ring the two lie.
    for (; j + 4 * stride <= length; j += 4 * stride) {
      for (int q = 0; q < 4; ++q) {
        const int64_t k = j + q * stride;
        const float x = ring_[static_cast<size_t>((a + k) & mask)];
        const float y = ring_[static_cast<size_t>((b + k) & mask)];
        xy[q] += x * y;
        xx[q] += x * x;
        yy[q] += y * y;
      }
    }
  }
  for (; j < length; j += stride) {
    const float x = ring_[static_cast<size_t>((a + j) & mask)];
    const float y = ring_[static_cast<size_t>((b + j) & mask)];
    xy[0] += x * y;
    xx[0] += x * x;
    yy[0] += y * y;
  }
  const double sxy = (xy[0] + xy[1]) + (xy[2] + xy[3]);
  const double sxx = (xx[0] + xx[1]) + (xx[2] + xx[3]);
  const double syy = (yy[0] + yy[1]) + (yy[2] + yy[3]);
  return sxy / std::sqrt(sxx * syy + 1e-30);
}

double tRefinedOctaver::FindJump(double pos, double period, double& match) const noexcept {
  const int64_t from = static_cast<int64_t>(std::floor(pos));
  const int64_t sign = Up ? -1 : 1;
  // Compare at least one and a half periods, so that a whole cycle's shape
  // decides.
  const int32_t length = period > 0 ? std::clamp(static_cast<int32_t>(1.5 * period), match_, maxMatch_) : match_;
  auto score = [&](int64_t jump) { return Similarity(from, from + sign * jump, length); };
  int64_t best = minJump_;
  double bestScore = -2;
  auto consider = [&](int64_t lo, int64_t hi, int64_t step) {
    for (int64_t j = lo; j <= hi; j += step) {
      const double s = score(j);
      if (s > bestScore) {
        bestScore = s;
        best = j;
      }
    }
  };
  // Lags are tried a step apart (about 16 kHz worth, so the cost does not
  // grow with the rate) and then one by one around the best.
  const int64_t step = coarseStep_;
  if (period > 0 && periods_ != nullptr) {
    // Labelled cycles: the two candidates land at the same phase of the
    // voice's cycle; the one whose waveform continues better is taken.
    const double k = std::ceil(minJump_ / period);
    double chosen = 0, chosenScore = -2;
    for (double m : {k, k + 1}) {
      double jump = 0;
      if (!PhaseJump(pos, period, m, jump)) continue;
      const double s = Similarity(from, from + sign * static_cast<int64_t>(std::floor(jump)), length);
      if (s > chosenScore) {
        chosenScore = s;
        chosen = jump;
      }
    }
    if (chosenScore > -2) {
      match = std::clamp(chosenScore, 0.0, 1.0);
      return chosen;
    }
  }
  if (period > 0) {
    // Whole periods: the first multiple past the shortest jump and the next
    // one, each with a little room for the period's error.
    const double k = std::ceil(minJump_ / period);
    for (double m : {k, k + 1}) {
      const int64_t centre = static_cast<int64_t>(std::lround(m * period));
      const int64_t room = std::max<int64_t>(2, static_cast<int64_t>(0.02 * centre));
      consider(centre - room, centre + room, step);
    }
  } else {
    // No pitch: search one longest period past the shortest jump.
    consider(minJump_, minJump_ + maxPeriod_, 4 * step);
    const int64_t c = best;
    consider(c - 4 * step, c + 4 * step, step);
  }
  if (step > 1) {
    const int64_t c = best;
    consider(c - step + 1, c + step - 1, 1);
  }
  // A parabola through the best lag and its neighbours, to half a sample.
  const double a = score(best - 1), b = bestScore, c = score(best + 1);
  const double d = a - 2 * b + c;
  double jump = static_cast<double>(best);
  if (d < 0) jump += std::clamp(0.5 * (a - c) / d, -0.5, 0.5);
  match = std::clamp(bestScore, 0.0, 1.0);
  return std::round(2 * jump) / 2;
}

double tRefinedOctaver::PhaseAt(double pos, double& period) const noexcept {
  const int64_t mask = ringMask_;
  const double whole = std::floor(pos);
  const size_t i = static_cast<size_t>(static_cast<int64_t>(whole) & mask);
  period = periods_[i];
  if (!(period > 0)) return 0;
  const double f = pos - whole;
  if (f == 0) return phases_[i];
  const size_t j = (i + 1) & mask;
  if (!(periods_[j] > 0)) return phases_[i];
  double d = phases_[j] - phases_[i];
  d -= std::floor(d + 0.5);
  double phase = phases_[i] + f * d;
  return phase - std::floor(phase);
}

bool tRefinedOctaver::PhaseJump(double pos, double period, double cycles, double& jump) const noexcept {
  const int64_t mask = ringMask_;
  double labelled = 0;
  const double from = PhaseAt(pos, labelled);
  if (!(labelled > 0) || !(period > 0)) return false;
  const double sign = Up ? -1 : 1;
  const double target = pos + sign * cycles * period;
  // Signed distance in cycles from the phase at pos, at sample t (2: not
  // labelled). The search may reach past the newest sample (a low voice's
  // window is wider than the tap's lead): what lies there is older material
  // the ring still holds, or nothing yet, and is no label.
  auto offset = [&](int64_t t) {
    if (t >= written_) return 2.0;
    const size_t i = static_cast<size_t>(t & mask);
    if (!(periods_[i] > 0)) return 2.0;
    double d = phases_[i] - from;
    return d - std::floor(d + 0.5);
  };
  const int64_t lo = static_cast<int64_t>(std::floor(target - 0.6 * period));
  const int64_t hi = static_cast<int64_t>(std::ceil(target + 0.6 * period));
  double best = 0, bestDistance = 1e30;
  double a = offset(lo);
  for (int64_t t = lo; t < hi; ++t) {
    const double b = offset(t + 1);
    // The phase passes the one at pos between t and t + 1 (and does not wrap
    // there: a replay or a skip may step it).
    if (a <= 0 && b > 0 && b - a < 0.5) {
      const double at = static_cast<double>(t) - a / (b - a);
      const double distance = std::fabs(at - target);
      if (distance < bestDistance) {
        bestDistance = distance;
        best = at;
      }
    }
    a = b;
  }
  if (bestDistance > 0.5 * period) return false;
  jump = std::round(2 * std::fabs(best - pos)) / 2;
  return jump >= 1;
}

double tRefinedOctaver::LongestJump(double period) const noexcept {
  if (period > 0) {
    const double k = std::ceil(minJump_ / period) + 1;
    return k * period * 1.02 + 4;
  }
  return minJump_ + maxPeriod_ + 5;
}

void tRefinedOctaver::StartJoin(double period) {
  const double jump = FindJump(posA_, period, joinMatch_);
  posB_ = Up ? posA_ - jump : posA_ + jump;
  // Down: the next join comes after twice the jump; half of it crossfades.
  // Up: after one jump; half of it crossfades.
  fadeLength_ = std::max<int32_t>(8, static_cast<int32_t>(Up ? jump / 2 : jump / 2));
  fadeDone_ = 0;
  fadeGain_.Start(fadeLength_);
  ++Joins;
}

float tRefinedOctaver::Process(float x, double period, double cyclePeriod, double cyclePhase) {
  double in = x;
  if (Up) {
    in = upLowPass_.Process(in);
  } else {
    for (tBiquad& f : lowPass_) in = f.Process(in);
  }
  const size_t at = static_cast<size_t>(written_ & ringMask_);
  ring_[at] = static_cast<float>(in + 1e-18);
  if (periods_ != nullptr) {
    periods_[at] = cyclePeriod > 0 && cyclePeriod <= maxPeriod_ ? static_cast<float>(cyclePeriod) : 0.0f;
    phases_[at] = static_cast<float>(cyclePhase);
  }
  ++written_;
  if (written_ == 1) {
    // The first tap starts as far back as a join would put it.
    posA_ = static_cast<double>(1 - minDelay_ - (Up ? minJump_ : 0));
  }
  if (periods_ != nullptr) {
    // What the tap reads lags the voice: its own period, where known.
    // (Truncated: a label a sample off makes no difference to a period.)
    const float read = periods_[static_cast<size_t>(static_cast<int64_t>(posA_) & ringMask_)];
    if (read > 0) period = read;
  }
  if (!(period > 0 && period <= maxPeriod_)) period = 0;  // NaN too

  float y = Read(posA_);
  if (fadeLength_ > 0) {
    // Raised-cosine gains, scaled so that the sum keeps the power of two
    // signals as alike as the match found them (equal gain when they are
    // the same, equal power when they have nothing in common): a dip at
    // every join would be heard as a flutter at the join rate.
    const double g = fadeGain_.Next();
    const double a = 1 - g, b = g;
    const double norm = 1.0 / std::sqrt(a * a + b * b + 2 * joinMatch_ * a * b);
    y = static_cast<float>(norm * (a * y + b * Read(posB_)));
    posB_ += speed_;
    if (++fadeDone_ >= fadeLength_) {
      posA_ = posB_;
      fadeLength_ = 0;
    } else {
      posA_ += speed_;
    }
    return y;
  }
  posA_ += speed_;
  double delay = static_cast<double>(written_) - posA_;
  const double longest = LongestJump(period);
  // A note after silence: while the tap still reads the silence, it moves
  // up to the newest material at once (nothing audible is cut), so the
  // note is heard as soon as a join would allow.
  inLevel_ = std::max(std::fabs(in), inLevel_ * levelDecay_);
  outLevel_ = std::max(static_cast<double>(std::fabs(y)), outLevel_ * levelDecay_);
  if (inLevel_ > kHeard && outLevel_ < kSilent) {
    const double nearest = Up ? minDelay_ + 0.5 * longest + 2 : minDelay_;
    if (delay > nearest + 1) {
      posA_ = std::floor(static_cast<double>(written_) - nearest);
      delay = static_cast<double>(written_) - posA_;
    }
  }
  if (Up) {
    // The tap gains on the input by one sample per sample; it must not
    // reach it before a crossfade of half the jump is over.
    if (delay <= minDelay_ + 0.5 * longest + 1) StartJoin(period);
  } else {
    // The tap falls behind by half a sample per sample; it jumps ahead once
    // the longest jump still leaves it minDelay_ behind.
    if (delay >= minDelay_ + longest) StartJoin(period);
  }
  return y;
}

}  // namespace tw
