// Turning the parameter table into settings of the 32 clones and the engine.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effect/throngwell.h"
#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {
namespace {

// Ring length factor for a sample rate: the longest clone offset (271 ms of
// timing plus the vibrato swing) must fit, and so must the dry delay.
int32_t RingFactor(int32_t sampleRate) { return sampleRate > 100000 ? 4 : (sampleRate > 50000 ? 2 : 1); }

}  // namespace

float tThrongwell::EffectiveSampleRate() const {
  // Until a format is set the ensemble works at 44100 Hz, clones and engine
  // alike, so that no part of it ever runs at a rate of 0.
  const int32_t rate = GetSampleRate();
  return rate >= 1 ? static_cast<float>(rate) : 44100.0f;
}

int32_t tThrongwell::SetInputFormat(const void* waveFormat) {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(ConfigureLock);
  const int32_t result = TDelphiDirectXPluginBase::SetInputFormat(waveFormat);
  RingMask.store(kBaseRing * RingFactor(GetSampleRate()) - 1, std::memory_order_relaxed);
  Configure(GetCloneCount());
  return result;
}

void tThrongwell::Configure(int32_t n) {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(ConfigureLock);
  constexpr auto kRelaxed = std::memory_order_relaxed;
  auto p = [this](int32_t index) { return static_cast<float>(GetParam(index)); };

  const bool resetDynamics = p(kDynamicsDepth) != LastDynamicsDepth || p(kDynamicsRate) != LastDynamicsRate ||
                             GetDynamicsRandom() != LastDynamicsRandom;
  LastDynamicsDepth = p(kDynamicsDepth);
  LastDynamicsRate = p(kDynamicsRate);
  LastDynamicsRandom = GetDynamicsRandom();

  const float weight = n >= 1 ? static_cast<float>(1.078 / std::sqrt(static_cast<double>(n))) : 0.0f;
  const int32_t section = static_cast<int32_t>(std::llabs(static_cast<long long>(GetSection())) % 4);

  float low = (1.0f - p(kBalance)) - 0.5f * p(kFocus);
  float high = (1.0f - p(kBalance)) + 0.5f * p(kFocus);
  if (low < 0.0f) low = 0.0f;
  if (high > 1.0f) high = 1.0f;
  const float width = high - low;

  if (n > 3 || GetVibratoRandom()) {
    LowBound = std::log10(1.1);
    HighBound = std::log10(8.0);
  } else {
    LowBound = std::log10(0.75);
    HighBound = std::log10(12.0);
  }

  // In a random mode every clone may be borrowed from, so all 32 are set up.
  const int32_t count = (GetVibratoRandom() || GetDynamicsRandom()) ? kCloneCount : std::clamp(n, 0, kCloneCount);
  const int32_t mode = GetSplitMode();
  const float rate = static_cast<float>(GetSampleRate());

  for (int32_t i = 0; i < count; ++i) {
    tSingleClone& c = *Clones[i];
    const int32_t slot = SectionOrder[section][i];

    float depth = p(kVibratoDepth) * CloneDepth[i];
    c.VibratoRandom.store(GetVibratoRandom(), kRelaxed);
    c.VibratoRate.store(p(kVibratoRate), kRelaxed);

    c.DynamicsRate.store(p(kDynamicsRate), kRelaxed);
    c.DynamicsRandom.store(GetDynamicsRandom(), kRelaxed);
    const float up = p(kDynamicsDepth) * 0.35f;
    const float down = p(kDynamicsDepth) * 0.99f;
    c.DynUp.store(up, kRelaxed);
    c.DynDown.store(down, kRelaxed);
    c.DynSpan.store(up + down, kRelaxed);

    const float q = static_cast<float>((RoundToInt(100.0f * CloneSpread[i]) + 25 * section) % 100) * 0.01f;
    float pos = (n > 2 && (i % 2) == 1) ? q : 1.0f - q;
    pos = (pos - 0.5f) * p(kFocus) + 0.5f;
    pos = pos * width + low;
    c.GainLeft.store(weight * pos, kRelaxed);
    c.GainRight.store(weight * (1.0f - pos), kRelaxed);

    c.TimingAmount.store((29.0f * p(kTiming) + 1.0f) * static_cast<float>(TimingTable[slot]) / 1000.0f, kRelaxed);
    c.SampleRate.store(rate, kRelaxed);
    c.TableOwner.store(i, kRelaxed);
    c.TurnPos.store(c.VibTableEnd.load(kRelaxed), kRelaxed);

    const float* source = nullptr;
    switch (mode) {
      case smUnison: source = UnisonBuffer.get(); break;
      case smBass: source = BassBuffer.get(); break;
      case smAlto: source = AltoBuffer.get(); break;
      case smBassUnison: source = (i % 2 == 0) ? BassBuffer.get() : UnisonBuffer.get(); break;
      case smUnisonAlto: source = (i % 2 == 0) ? UnisonBuffer.get() : AltoBuffer.get(); break;
      case smBassUnisonAlto: {
        const float* bySeat[3] = {BassBuffer.get(), UnisonBuffer.get(), AltoBuffer.get()};
        source = bySeat[i % 3];
        break;
      }
      default: source = c.Source.load(kRelaxed); break;  // unknown mode: keep the old source
    }
    c.Source.store(source, kRelaxed);
    if (source == AltoBuffer.get())
      depth *= 0.9f;
    else if (source == BassBuffer.get())
      depth *= 1.1f;
    c.VibratoDepth.store(depth, kRelaxed);

    c.Recompute(resetDynamics, LowBound, HighBound);
  }

  DryDelay.store(RoundToInt(static_cast<double>(p(kDryDelay)) * 0.25 * GetSampleRate()), kRelaxed);

  const float u = p(kUnisonFormants) < 0.5f ? 0.85f + 2.0f * p(kUnisonFormants) * 0.15f
                                            : 1.0f + 2.0f * (p(kUnisonFormants) - 0.5f) * 0.3f;
  Engine.RequestSettings(RoundToInt(EffectiveSampleRate()),
                         {2.0f - 0.6f * p(kBassFormants), 0.8f, 8000.0f, 0.05f, 0.8f},
                         {u, 0.8f, 8000.0f, 0.05f, 0.8f},
                         {0.5f + 0.175f * p(kAltoFormants), 1.5f, 8000.0f, 0.05f, 0.8f});

  SetCloneCount(n);
  Configures.fetch_add(1, kRelaxed);
}

}  // namespace tw
