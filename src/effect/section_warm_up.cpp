/*
 * Keeps a newly started section at gain 0 for a silent stretch, then raises it along the glide
 * curve, with one age per section.
 */
#include "effect/section_warm_up.h"

#include "effect/clone_settings.h"

namespace tw {

void tSectionWarmUp::SetLengths(int32_t silent, int32_t ramp) noexcept {
  silent_ = silent;
  ramp_ = ramp;
}

void tSectionWarmUp::Start(int32_t section) noexcept {
  warming_[Index(section)] = true;
  age_[Index(section)] = 0;
}

void tSectionWarmUp::Reset() noexcept {
  warming_ = {false, false, false};
  age_ = {0, 0, 0};
}

float tSectionWarmUp::Gain(int32_t section, int32_t n) const noexcept {
  const int32_t k = Index(section);
  if (!warming_[k]) return 1.0f;
  // The age only moves in Advance, so n counts from the last Advance: at age 90 with silent_ 100,
  // n = 10 starts the curve.
  const int32_t age = age_[k] + n;
  if (age < silent_) return 0.0f;
  return ensemble::GlideCurve(age - silent_, ramp_);
}

void tSectionWarmUp::Advance(int32_t frames, const std::array<bool, 3>& on, bool gliding) noexcept {
  for (int32_t k = 0; k < 3; ++k) {
    if (!warming_[k]) continue;
    // A section switched off keeps its warm-up until no glide runs.
    const bool done = age_[k] + frames >= silent_ + ramp_ || (!on[k] && !gliding);
    if (done) {
      warming_[k] = false;
      age_[k] = 0;
    } else {
      age_[k] += frames;
    }
  }
}

}  // namespace tw
