#include "effect/glide_clock.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "effect/clone_settings.h"

namespace tw {

void tGlideClock::Begin(int32_t total, bool light) noexcept {
  total_ = total;
  hold_ = 0;
  pos_ = 0;
  light_ = light;
  // The curve's step turns the cosine of every stretch (Weights); a hold
  // lengthens the glide but not its curve.
  if (total > 0) {
    constexpr double kPi = 3.14159265358979323846;
    stepCos_ = std::cos(kPi / total);
    stepSin_ = std::sin(kPi / total);
  }
}

void tGlideClock::Hold(int32_t frames) noexcept {
  hold_ = frames;
  total_ += frames;
}

void tGlideClock::Stop() noexcept {
  End();
  rest_ = 0;
  tableRest_ = 0;
}

float tGlideClock::CurveNow() const noexcept { return ensemble::GlideCurve(pos_ - hold_, total_ - hold_); }

void RaisedCosine(int32_t k0, int32_t total, double stepCos, double stepSin, int32_t frames, float* weight) noexcept {
  constexpr double kPi = 3.14159265358979323846;
  const double step = kPi / total;
  const double c0 = std::cos(step * k0), s0 = std::sin(step * k0);
  // The frames before the curve begins (a hold) and from its end on: the
  // cosine still turns through the first, so that the curve's frames read
  // the very values one turn a frame from k0 gives.
  const int64_t first = std::clamp<int64_t>(1 - static_cast<int64_t>(k0), 0, frames);
  const int64_t end = std::clamp<int64_t>(static_cast<int64_t>(total) - k0, first, frames);
  const auto begin = static_cast<int32_t>(first), stop = static_cast<int32_t>(end);
  std::fill(weight, weight + begin, 0.0f);
#if defined(__SSE2__)
  // The cosine and the sine side by side: (c, s) becomes (c cs + s (-ss),
  // s cs + c ss), the same roundings as c cs - s ss and s cs + c ss.
  __m128d v = _mm_set_pd(s0, c0);
  const __m128d turnCos = _mm_set1_pd(stepCos), turnSin = _mm_set_pd(stepSin, -stepSin);
  const __m128d half = _mm_set_sd(0.5);
  auto turn = [&] { v = _mm_add_pd(_mm_mul_pd(v, turnCos), _mm_mul_pd(_mm_shuffle_pd(v, v, 1), turnSin)); };
  for (int32_t n = 0; n < begin; ++n) turn();
  for (int32_t n = begin; n < stop; ++n) {
    weight[n] = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_sub_sd(half, _mm_mul_sd(half, v))));
    turn();
  }
#else
  double c = c0, s = s0;
  for (int32_t n = 0; n < stop; ++n) {
    if (n >= begin) weight[n] = static_cast<float>(0.5 - 0.5 * c);
    const double next = c * stepCos - s * stepSin;
    s = s * stepCos + c * stepSin;
    c = next;
  }
#endif
  std::fill(weight + stop, weight + frames, 1.0f);
}

// The cosine by rotation from one library call per stretch, so that a glide
// costs a few multiplies a frame.
void tGlideClock::Weights(int32_t frames, float* weight) const noexcept {
  const int32_t total = total_ - hold_;
  if (total <= 0) {
    std::fill(weight, weight + frames, 1.0f);
    return;
  }
  RaisedCosine(pos_ + 1 - hold_, total, stepCos_, stepSin_, frames, weight);
}

bool tGlideClock::Advance(int32_t frames) noexcept {
  pos_ += frames;
  if (pos_ < total_) return false;
  if (!light_) rest_ = 2 * (total_ - hold_);
  return true;
}

void tGlideClock::RunDown(int32_t frames) noexcept {
  if (!Running() || light_) rest_ = std::max(0, rest_ - frames);
  tableRest_ = std::max(0, tableRest_ - frames);
}

}  // namespace tw
