// The ensemble's life outside the audio loop: construction, the parameter
// table and its exchange with the editor.

#include "effect/reference/reference_throngwell.h"

#include <cmath>

#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {
namespace {

// Sets a flag for the lifetime of a scope, clearing it on the way out even
// when an editor call throws.
bool IsContinuous(int32_t index) {
  // In SetParameter's default case only these indices can trigger a Configure; one outside them,
  // such as 21, is stored without one.
  return (index >= 1 && index <= 3) || (index >= 6 && index <= 9) || (index >= 11 && index <= 16) ||
         (index >= 18 && index <= 20);
}

}  // namespace

tReferenceThrongwell::tReferenceThrongwell() : lowBound_(std::log10(1.1)), highBound_(std::log10(8.0)) {
  MaskFloatingPointExceptions();
  SetChannelMask(4);
  SetFormatMask(6);

  // Each ring is allocated once at its largest length and zeroed by the trailing (). A later rate
  // change only moves ringMask_, so the ring pointers that Configure gives the clones stay valid.
  for (auto* ring : {&DryBuffer, &UnisonBuffer, &BassBuffer, &AltoBuffer}) {
    ring->reset(new float[kMaxRing]());
  }
  WritePos = 0;

  const float rate = static_cast<float>(GetSampleRate());
  for (int32_t i = 0; i < kCloneCount; ++i) {
    Clones[i] = std::make_unique<tReferenceClone>(rate, lowBound_, highBound_, &epoch_);
    clonePtrs_[i] = Clones[i].get();
  }

  // These go through SetParam rather than SetParameter, so Configure runs once at the end instead
  // of after each changed value.
  SetCloneCount(16);
  SetParam(kTiming, 0.5f);
  SetParam(kVibratoDepth, 0.45f);
  SetParam(kVibratoRate, 0.8f);
  SetVibratoRandom(false);
  SetParam(kDynamicsDepth, 0.25f);
  SetParam(kDynamicsRate, 0.5f);
  SetDynamicsRandom(true);
  SetSplitMode(smUnison);
  SetParam(kBassFormants, 0.4f);
  SetParam(kBassLevel, 0.45f);
  SetParam(kUnisonFormants, 0.5f);
  SetParam(kUnisonLevel, 0.5f);
  SetParam(kAltoFormants, 0.4f);
  SetParam(kAltoLevel, 0.4f);
  SetSection(0);
  SetParam(kFocus, 1.0f);
  SetParam(kBalance, 0.5f);
  SetParam(kMix, 1.0f);
  SetParam(kDryDelay, 0.0f);
  SetParam(kGain, 0.5f);

  // Must come before Configure: lastRate_ is still -1, so that first call restarts the clones from
  // the phases set here.
  InitCloneVariations();
  Configure(GetCloneCount());
  // TransformInPlace turns blocks away while this flag is set, so it is cleared last.
  epoch_.Processing.store(false);
}

tReferenceThrongwell::~tReferenceThrongwell() { MaskFloatingPointExceptions(); }

void tReferenceThrongwell::InitCloneVariations() {
  for (int32_t i = 0; i < kCloneCount; ++i) {
    // A spread of 0.65 gives a factor of 1, and 0.75 gives 1.1.
    Clones[i]->RateFactor.store(1.0f + (CloneSpread[i] - 0.65f), std::memory_order_relaxed);
    // The sum is folded down to at most 1: 1.3 becomes 0.3, while exactly 1 stays.
    float phase = ClonePhaseA[i] + ClonePhaseB[i];
    while (phase > 1.0f) phase -= 1.0f;
    Clones[i]->Phase.store(phase, std::memory_order_relaxed);
  }
}

// Yields 1 to 32: a count of 16 is stored as 15/31 and reads back as 16.
int32_t tReferenceThrongwell::GetCloneCount() const noexcept { return RoundClamped(31.0 * GetParam(kClones), 0, 31) + 1; }
void tReferenceThrongwell::SetCloneCount(int32_t n) noexcept { SetParam(kClones, static_cast<float>((n - 1) / 31.0)); }
int32_t tReferenceThrongwell::GetSplitMode() const noexcept { return RoundToInt(5.0 * GetParam(kSplit)); }
void tReferenceThrongwell::SetSplitMode(int32_t mode) noexcept { SetParam(kSplit, static_cast<float>(mode / 5.0)); }
// A stored 0.5 gives 2.495 and so section 2; 1.0 gives 4.49 and so 4, which Configure folds to 0
// with its modulo.
int32_t tReferenceThrongwell::GetSection() const noexcept { return RoundToInt(3.99 * GetParam(kSection) + 0.5); }
void tReferenceThrongwell::SetSection(int32_t section) noexcept { SetParam(kSection, static_cast<float>(section / 4.0)); }
bool tReferenceThrongwell::GetVibratoRandom() const noexcept { return GetParam(kVibratoRandom) >= 0.5; }
void tReferenceThrongwell::SetVibratoRandom(bool on) noexcept { SetParam(kVibratoRandom, on ? 1.0f : 0.0f); }
bool tReferenceThrongwell::GetDynamicsRandom() const noexcept { return GetParam(kDynamicsRandom) >= 0.5; }
void tReferenceThrongwell::SetDynamicsRandom(bool on) noexcept { SetParam(kDynamicsRandom, on ? 1.0f : 0.0f); }

int32_t tReferenceThrongwell::SetParameter(int32_t index, float value) {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  int32_t n = GetCloneCount();

  // Discrete values are compared after rounding, so a small move within one step skips Configure.
  // This has to precede the base call, while the table still holds the old value.
  bool changed = false;
  switch (index) {
    case kClones:
      n = RoundClamped(31.0 * value, 0, 31) + 1;
      changed = n != GetCloneCount();
      break;
    case kVibratoRandom: changed = GetVibratoRandom() != (value >= 0.5f); break;
    case kDynamicsRandom: changed = GetDynamicsRandom() != (value >= 0.5f); break;
    case kSplit: changed = RoundToInt(5.0 * value) != GetSplitMode(); break;
    case kSection: changed = RoundToInt(3.99 * value + 0.5) != GetSection(); break;
    default: changed = IsContinuous(index) && static_cast<float>(GetParam(index)) != value; break;
  }

  TDelphiDirectXPluginBase::SetParameter(index, value);

  if (changed) {
    // Snaps the stored value to its step: a split of 0.57 rounds to mode 3 and is kept as 0.6. The
    // clone count is snapped inside Configure.
    switch (index) {
      case kVibratoRandom: SetVibratoRandom(value >= 0.5f); break;
      case kSplit: SetSplitMode(RoundToInt(5.0 * value)); break;
      case kSection: SetSection(RoundToInt(3.99 * value + 0.5)); break;
      case kDynamicsRandom: SetDynamicsRandom(value >= 0.5f); break;
      default: break;
    }
    // Configure takes the same mutex again, which is why it is recursive.
    Configure(n);
  }
  return 0;
}


}  // namespace tw
