#include "engine/ensemble_engine.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/engine_limits.h"
#include "platform/fpu.h"

namespace tw {

tEnsembleEngine::tEnsembleEngine() : Shifter(0, false), BassOctaver(0, true, false), AltoOctaver(0, false, true) {
  MaskFloatingPointExceptions();
  OfferedLength = Shifter.StorageLength();
}

tEnsembleEngine::~tEnsembleEngine() { MaskFloatingPointExceptions(); }

void tEnsembleEngine::FreeFinishedBuffers() noexcept {
  tBuffers* offered = Offered.load();
  if (offered != nullptr && offered->Taken.load(std::memory_order_acquire)) {
    Offered.store(nullptr);  // taken: nothing more to offer
    offered = nullptr;
  }
  // After the store above, the audio thread can only start on a set that is
  // still offered; a set it announced before that is spared until next time.
  const tBuffers* inspecting = Inspecting.load();
  std::erase_if(Made, [&](const std::unique_ptr<tBuffers>& b) { return b.get() != offered && b.get() != inspecting; });
}

void tEnsembleEngine::RequestSettings(int32_t sampleRate, const Formant& half, const Formant& unison,
                                      const Formant& dbl) noexcept {
  MaskFloatingPointExceptions();
  FreeFinishedBuffers();
  const int32_t length = EngineRingLength(EngineRate(sampleRate));
  if (length != OfferedLength) {
    try {
      auto b = std::make_unique<tBuffers>();
      b->RingLength = length;
      b->Shifter = tFormantShifter::MakeStorage(length);
      b->Bass = tOctaver::MakeStorage(length, true, false);
      b->Alto = tOctaver::MakeStorage(length, false, true);
      Made.push_back(std::move(b));
    } catch (const std::bad_alloc&) {
      return;  // no buffers for the new rate: the engine stays as it is
    }
    Offered.store(Made.back().get());
    OfferedLength = length;
    FreeFinishedBuffers();  // a set offered before and never taken
  }

  // A sequence lock without fences: each value is stored with release, so a
  // reader that sees any new value also sees the odd number stored before it
  // and knows that the request it read may be torn.
  const uint32_t s = Serial.load(std::memory_order_relaxed);
  Serial.store(s + 1, std::memory_order_relaxed);  // odd: being written
  PendingRate.store(sampleRate, std::memory_order_release);
  const Formant* all[3] = {&half, &unison, &dbl};
  for (int k = 0; k < 3; ++k) {
    const float v[5] = {all[k]->factor, all[k]->lowEdgeFactor, all[k]->highEdgeHz, all[k]->fadeIn, all[k]->fadeOut};
    for (int j = 0; j < 5; ++j) PendingFormants[5 * k + j].store(v[j], std::memory_order_release);
  }
  Serial.store(s + 2, std::memory_order_release);  // even: complete
}

void tEnsembleEngine::TakeOfferedBuffers() noexcept {
  tBuffers* b = Offered.load();
  if (b == nullptr) return;
  Inspecting.store(b);
  if (Offered.load() == b && !b->Taken.load(std::memory_order_relaxed)) {
    Shifter.AdoptStorage(b->Shifter);
    BassOctaver.AdoptStorage(b->Bass);
    AltoOctaver.AdoptStorage(b->Alto);
    b->Taken.store(true, std::memory_order_release);
  }
  Inspecting.store(nullptr);
}

void tEnsembleEngine::ApplyPending() noexcept {
  const uint32_t s1 = Serial.load(std::memory_order_acquire);
  if (s1 == AppliedSerial || (s1 & 1u) != 0) return;
  const int32_t rate = PendingRate.load(std::memory_order_acquire);
  float f[15];
  for (int j = 0; j < 15; ++j) f[j] = PendingFormants[j].load(std::memory_order_acquire);
  if (Serial.load(std::memory_order_relaxed) != s1) return;  // torn: take it next block
  // A rate whose buffers are not in yet waits for them (they were offered
  // before the request was published, so they come at the latest next block).
  if (EngineRingLength(EngineRate(rate)) != Shifter.StorageLength()) return;
  AppliedSerial = s1;

  const bool newRate = rate != AppliedRate;
  const bool halfChanged = !std::equal(f, f + 5, AppliedFormants);
  const bool doubleChanged = !std::equal(f + 10, f + 15, AppliedFormants + 10);
  Shifter.SetSampleRate(rate);
  Shifter.SetHalfSpeedFormant(f[0], f[1], f[2], f[3], f[4]);
  Shifter.SetUnisonSpeedFormant(f[5], f[6], f[7], f[8], f[9]);
  Shifter.SetDoubleSpeedFormant(f[10], f[11], f[12], f[13], f[14]);
  // A restart glides only where the path had a pitch to go on with; a new
  // rate starts the rings afresh, so there is nothing to glide from.
  const int32_t glide = RestartGlide && !newRate ? static_cast<int32_t>(std::lround(0.015 * EngineRate(rate))) : 0;
  if (newRate || halfChanged) {
    if (glide > 0 && BassOctaver.Period > 0) BassGlide.Begin(2 * BassOctaver.Period, glide);  // held twice
    BassOctaver.SetSampleRate(rate);
  }
  if (newRate || doubleChanged) {
    if (glide > 0 && AltoOctaver.Period > 0) AltoGlide.Begin(AltoOctaver.Period, glide);  // played twice per cycle
    AltoOctaver.SetSampleRate(rate);
  }
  AppliedRate = rate;
  std::copy(f, f + 15, AppliedFormants);
}

void tEnsembleEngine::tRestartGlide::Begin(int32_t cycle, int32_t total) noexcept {
  constexpr int32_t kSearch = 6, kMatch = 16;
  if (cycle <= kSearch || cycle + kSearch + kMatch >= kHistory || total <= 0) return;
  constexpr int32_t mask = kHistory - 1;
  double best = -1;
  for (int32_t lag = cycle - kSearch; lag <= cycle + kSearch; ++lag) {
    double mismatch = 0;
    for (int32_t j = 1; j <= kMatch; ++j) {
      const double d = History[(Pos - j - lag) & mask] - History[(Pos - j) & mask];
      mismatch += d * d;
    }
    if (best < 0 || mismatch < best) {
      best = mismatch;
      Lag = lag;
    }
  }
  Done = 0;
  Total = total;
}

float tEnsembleEngine::tRestartGlide::Curve(int32_t k, int32_t total) noexcept {
  if (k >= total) return 1.0f;
  return static_cast<float>(0.5 - 0.5 * std::cos(3.14159265358979323846 * k / total));
}

void tEnsembleEngine::BeginBlock(bool bassOn, bool unisonShifted, bool altoOn) noexcept {
  TakeOfferedBuffers();
  ApplyPending();
  BassOn = bassOn;
  UnisonShifted = unisonShifted;
  AltoOn = altoOn;
  Shifter.HalfSpeedOn = bassOn;
  Shifter.UnisonSpeedOn = unisonShifted;
  Shifter.DoubleSpeedOn = altoOn;
  Blocks.fetch_add(1, std::memory_order_relaxed);
}

void tEnsembleEngine::ProcessBlock(const float* in, int32_t count, float* bass, float* unison,
                                   float* alto) noexcept {
  for (int32_t done = 0; done < count;) {
    const int32_t n = count - done < kStretch ? count - done : kStretch;
    Shifter.ProcessBlock(in + done, n, HalfStretch, unison + done, DoubleStretch);
    if (BassOn && AltoOn) {
      tOctaver::ProcessBlockPair(BassOctaver, HalfStretch, bass + done, AltoOctaver, DoubleStretch, alto + done, n);
    } else if (BassOn) {
      BassOctaver.ProcessBlock(HalfStretch, n, bass + done);
    } else if (AltoOn) {
      AltoOctaver.ProcessBlock(DoubleStretch, n, alto + done);
    }
    if (!BassOn) std::fill(bass + done, bass + done + n, 0.0f);
    if (!UnisonShifted) std::fill(unison + done, unison + done + n, 0.0f);
    if (!AltoOn) std::fill(alto + done, alto + done + n, 0.0f);
    if (BassOn)
      for (int32_t i = 0; i < n; ++i) bass[done + i] = BassGlide.Next(bass[done + i]);
    if (AltoOn)
      for (int32_t i = 0; i < n; ++i) alto[done + i] = AltoGlide.Next(alto[done + i]);
    done += n;
  }
}

void tEnsembleEngine::Reset() noexcept {
  BassGlide.Done = BassGlide.Total;  // nothing of before a stop goes on
  AltoGlide.Done = AltoGlide.Total;
  std::fill(std::begin(BassGlide.History), std::end(BassGlide.History), 0.0f);
  std::fill(std::begin(AltoGlide.History), std::end(AltoGlide.History), 0.0f);
  Shifter.Reset();
  BassOctaver.Reset();
  AltoOctaver.Reset();
  BassOctaver.ClearPathFilters();
  AltoOctaver.ClearPathFilters();
}

}  // namespace tw
