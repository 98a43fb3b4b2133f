#include "engine/ensemble_engine.h"

#include "platform/fpu.h"

namespace tw {

tEnsembleEngine::tEnsembleEngine() : Shifter(0, false), BassOctaver(0, true, false), AltoOctaver(0, false, true) {
  MaskFloatingPointExceptions();
}

void tEnsembleEngine::RequestSettings(int32_t sampleRate, const Formant& half, const Formant& unison,
                                      const Formant& dbl) noexcept {
  const uint32_t s = Serial.load(std::memory_order_relaxed);
  Serial.store(s + 1, std::memory_order_relaxed);  // odd: being written
  std::atomic_thread_fence(std::memory_order_release);
  PendingRate.store(sampleRate, std::memory_order_relaxed);
  const Formant* all[3] = {&half, &unison, &dbl};
  for (int k = 0; k < 3; ++k) {
    const float v[5] = {all[k]->factor, all[k]->lowEdgeFactor, all[k]->highEdgeHz, all[k]->fadeIn, all[k]->fadeOut};
    for (int j = 0; j < 5; ++j) PendingFormants[5 * k + j].store(v[j], std::memory_order_relaxed);
  }
  Serial.store(s + 2, std::memory_order_release);  // even: complete
}

void tEnsembleEngine::ApplyPending() noexcept {
  const uint32_t s1 = Serial.load(std::memory_order_acquire);
  if (s1 == AppliedSerial || (s1 & 1u) != 0) return;
  const int32_t rate = PendingRate.load(std::memory_order_relaxed);
  float f[15];
  for (int j = 0; j < 15; ++j) f[j] = PendingFormants[j].load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (Serial.load(std::memory_order_relaxed) != s1) return;  // torn: take it next block
  AppliedSerial = s1;

  Shifter.SetSampleRate(rate);
  Shifter.SetHalfSpeedFormant(f[0], f[1], f[2], f[3], f[4]);
  Shifter.SetUnisonSpeedFormant(f[5], f[6], f[7], f[8], f[9]);
  Shifter.SetDoubleSpeedFormant(f[10], f[11], f[12], f[13], f[14]);
  BassOctaver.SetSampleRate(rate);
  AltoOctaver.SetSampleRate(rate);
}

void tEnsembleEngine::BeginBlock(bool bassOn, bool unisonShifted, bool altoOn) noexcept {
  ApplyPending();
  BassOn = bassOn;
  UnisonShifted = unisonShifted;
  AltoOn = altoOn;
  Shifter.HalfSpeedOn = bassOn;
  Shifter.UnisonSpeedOn = unisonShifted;
  Shifter.DoubleSpeedOn = altoOn;
  Blocks.fetch_add(1, std::memory_order_relaxed);
}

void tEnsembleEngine::Reset() noexcept {
  Shifter.Reset();
  BassOctaver.Reset();
  AltoOctaver.Reset();
  BassOctaver.ClearPathFilters();
  AltoOctaver.ClearPathFilters();
}

}  // namespace tw
