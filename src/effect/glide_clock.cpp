#include "effect/glide_clock.h"

#include <algorithm>
#include <cmath>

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

// The cosine by rotation from one library call per stretch, so that a glide
// costs a few multiplies a frame.
void tGlideClock::Weights(int32_t frames, float* weight) const noexcept {
  const int32_t k0 = pos_ + 1 - hold_, total = total_ - hold_;
  if (total <= 0) {
    std::fill(weight, weight + frames, 1.0f);
    return;
  }
  constexpr double kPi = 3.14159265358979323846;
  const double step = kPi / total;
  double c = std::cos(step * k0), s = std::sin(step * k0);
  const double cs = stepCos_, ss = stepSin_;
  for (int32_t n = 0; n < frames; ++n) {
    const int32_t k = k0 + n;
    weight[n] = k <= 0 ? 0.0f : (k >= total ? 1.0f : static_cast<float>(0.5 - 0.5 * c));
    const double next = c * cs - s * ss;
    s = s * cs + c * ss;
    c = next;
  }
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
