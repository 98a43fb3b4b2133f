// Turning the parameter table into settings of the 32 clones and the engine.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effect/reference/reference_throngwell.h"
#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {
namespace {

// Ring length factor for a sample rate: the longest clone offset (271 ms of
// timing plus the vibrato swing) must fit, and so must the dry delay.
int32_t RingFactor(int32_t sampleRate) { return sampleRate > 100000 ? 4 : (sampleRate > 50000 ? 2 : 1); }

}  // namespace

float tReferenceThrongwell::EffectiveSampleRate() const {
  // Until a format is set the ensemble works at 44100 Hz, clones and engine
  // alike, so that no part of it ever runs at a rate of 0.
  const int32_t rate = GetSampleRate();
  return rate >= 1 ? static_cast<float>(rate) : 44100.0f;
}

int32_t tReferenceThrongwell::SetInputFormat(const void* waveFormat) {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
  const int32_t result = TDelphiDirectXPluginBase::SetInputFormat(waveFormat);
  ringMask_.store(kBaseRing * RingFactor(GetSampleRate()) - 1, std::memory_order_relaxed);
  Configure(GetCloneCount());
  return result;
}

void tReferenceThrongwell::Configure(int32_t n) {
  MaskFloatingPointExceptions();
  std::lock_guard<std::recursive_mutex> lock(configureLock_);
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
    lowBound_ = std::log10(1.1);
    highBound_ = std::log10(8.0);
  } else {
    lowBound_ = std::log10(0.75);
    highBound_ = std::log10(12.0);
  }

  // In a random mode every clone may be borrowed from, so all 32 are set up.
  const int32_t count = (GetVibratoRandom() || GetDynamicsRandom()) ? kCloneCount : std::clamp(n, 0, kCloneCount);
  const int32_t mode = GetSplitMode();
  const float rate = static_cast<float>(GetSampleRate());
  // A clone newly heard, or every clone at a new rate, starts its vibrato
  // from its start phase; every other clone's swing goes on.
  const float previousRate = lastRate_;
  const int32_t heardBefore = rate != previousRate ? 0 : lastCount_;
  lastRate_ = rate;
  lastCount_ = std::clamp(n, 0, kCloneCount);

  for (int32_t i = 0; i < count; ++i) {
    tReferenceClone& c = *Clones[i];
    const int32_t slot = SectionOrder[section][i];

    float depth = p(kVibratoDepth) * CloneDepth[i];
    c.VibratoRandom.store(GetVibratoRandom(), kRelaxed);
    c.VibratoRate.store(p(kVibratoRate), kRelaxed);

    c.DynamicsRate.store(p(kDynamicsRate), kRelaxed);
    c.DynamicsRandom.store(GetDynamicsRandom(), kRelaxed);
    // A clone newly heard (or set up at a new rate) starts its vibrato from
    // its phase and its dynamics from the settings in force.
    const bool restart = i >= heardBefore && (i < n || rate != previousRate);
    const bool resetOwnDynamics = resetDynamics || restart;
    if (resetOwnDynamics) {
      const float up = p(kDynamicsDepth) * 0.35f;
      const float down = p(kDynamicsDepth) * 0.99f;
      c.DynUp.store(up, kRelaxed);
      c.DynDown.store(down, kRelaxed);
      c.DynSpan.store(up + down, kRelaxed);
    }

    const float q = static_cast<float>((RoundToInt(100.0f * CloneSpread[i]) + 25 * section) % 100) * 0.01f;
    float pos = (n > 2 && (i % 2) == 1) ? q : 1.0f - q;
    pos = (pos - 0.5f) * p(kFocus) + 0.5f;
    pos = pos * width + low;
    c.GainLeft.store(weight * pos, kRelaxed);
    c.GainRight.store(weight * (1.0f - pos), kRelaxed);

    c.TimingAmount.store((29.0f * p(kTiming) + 1.0f) * static_cast<float>(TimingTable[slot]) / 1000.0f, kRelaxed);
    c.SampleRate.store(rate, kRelaxed);
    if (restart) c.TableOwner.store(i, kRelaxed);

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

    c.Recompute(resetOwnDynamics, restart, lowBound_, highBound_);
  }
  for (auto& c : Clones) c->KeepPhase(clonePtrs_.data());

  DryDelay.store(RoundToInt(static_cast<double>(p(kDryDelay)) * 0.25 * GetSampleRate()), kRelaxed);

  const float u = p(kUnisonFormants) < 0.5f ? 0.85f + 2.0f * p(kUnisonFormants) * 0.15f
                                            : 1.0f + 2.0f * (p(kUnisonFormants) - 0.5f) * 0.3f;
  engine_.RequestSettings(RoundToInt(EffectiveSampleRate()),
                         {2.0f - 0.6f * p(kBassFormants), 0.8f, 8000.0f, 0.05f, 0.8f},
                         {u, 0.8f, 8000.0f, 0.05f, 0.8f},
                         {0.5f + 0.175f * p(kAltoFormants), 1.5f, 8000.0f, 0.05f, 0.8f});

  SetCloneCount(n);
  configures_.fetch_add(1, kRelaxed);
}

}  // namespace tw
// The audio path: every frame, the mono source goes into the dry ring and the
// section rings, each active clone reads its section's ring, and the wet sums
// are mixed with the delayed, balanced dry signal back into the same frame.

#include <algorithm>
#include <cmath>

#include "effect/reference/reference_throngwell.h"
#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {
namespace {

constexpr float kTiny = 1e-23f;  // keeps sums and gains off denormals

float DbGain(double v, double rangeDb) { return static_cast<float>(std::pow(10.0, (v - 0.5) * rangeDb / 20.0)); }

// The dry ring's read index: a nonsense dry delay (up to the int32 range)
// wraps modulo 2^32 instead of overflowing.
int32_t DryIndex(int32_t writePos, int32_t delay, int32_t mask) {
  return static_cast<int32_t>((static_cast<uint32_t>(writePos) + static_cast<uint32_t>(delay)) &
                              static_cast<uint32_t>(mask));
}

// A sample the rings can take: NaN or infinity from the host would otherwise
// sum into every clone for a whole ring length and lock the engine's filters.
float Sanitise(float x) { return std::isfinite(x) ? x : 0.0f; }

// The engine's recursive filters keep their state for good, and a finite but
// enormous sample (near the float limit) would overflow them into NaN. No
// real signal, float or 16-bit scale, comes anywhere near this bound.
constexpr float kEngineInputLimit = 1e15f;

// 16-bit output saturates instead of wrapping (NaN, only reachable with
// nonsense settings, gives 0).
int16_t SaturatePcm16(float v) { return static_cast<int16_t>(RoundClamped(v, -32768, 32767)); }

}  // namespace

struct tReferenceThrongwell::BlockValues {
  int32_t Clones;
  bool DynamicsActive;
  float DynamicsDepth;
  bool BassOn, UnisonOn, AltoOn, UnisonShifted;
  float BassGain, UnisonGain, AltoGain;
  float Wet, Dry;
  float DryLeft, DryRight;
};

tReferenceThrongwell::BlockValues tReferenceThrongwell::ReadBlockValues() const {
  auto p = [this](int32_t index) { return static_cast<float>(GetParam(index)); };
  BlockValues b{};
  b.Clones = GetCloneCount();
  b.DynamicsDepth = p(kDynamicsDepth);
  b.DynamicsActive = b.DynamicsDepth > 0.02f;
  const int32_t m = GetSplitMode();
  b.BassOn = m == smBass || m == smBassUnison || m == smBassUnisonAlto;
  b.UnisonOn = m == smUnison || m == smBassUnison || m == smUnisonAlto || m == smBassUnisonAlto;
  b.AltoOn = m == smAlto || m == smUnisonAlto || m == smBassUnisonAlto;
  b.UnisonShifted = b.UnisonOn && std::fabs(p(kUnisonFormants) - 0.5f) > 0.02f;

  b.BassGain = DbGain(p(kBassLevel), 20.0);
  b.UnisonGain = DbGain(p(kUnisonLevel), 20.0);
  b.AltoGain = DbGain(p(kAltoLevel), 20.0);
  const float outputGain = DbGain(p(kGain), 40.0);
  b.Wet = p(kMix) * outputGain;
  b.Dry = (1.0f - p(kMix)) * outputGain;
  if (b.Wet < 0.1f) b.Wet += kTiny;
  if (b.Dry < 0.1f) b.Dry += kTiny;

  float low = (1.0f - p(kBalance)) - 0.5f * p(kFocus);
  float high = (1.0f - p(kBalance)) + 0.5f * p(kFocus);
  if (low < 0.0f) low = 0.0f;
  if (high > 1.0f) high = 1.0f;
  const float centre = low + 0.5f * (high - low);
  b.DryLeft = 1.3f * centre;
  b.DryRight = 1.3f * (1.0f - centre);
  return b;
}

void tReferenceThrongwell::ClearRings() {
  for (float* ring : {DryBuffer.get(), UnisonBuffer.get(), BassBuffer.get(), AltoBuffer.get()})
    std::fill(ring, ring + kMaxRing, 0.0f);
  WritePos = 0;
}

void tReferenceThrongwell::StopNow() {
  ClearRings();
  engine_.Reset();
}

int32_t tReferenceThrongwell::StopTransform() {
  MaskFloatingPointExceptions();
  // A stop that arrives while a block runs (a host calling out of order) is
  // carried out by the audio thread at the start of its next block.
  if (epoch_.Processing.exchange(true)) {
    stopPending_.store(true);
    return 0;
  }
  StopNow();
  stopPending_.store(false);
  epoch_.Processing.store(false);
  return 0;
}

int32_t tReferenceThrongwell::TransformInPlace(void* buffer, int32_t frames) {
  MaskFloatingPointExceptions();
  if (buffer == nullptr || frames <= 0) return 0;
  if (epoch_.Processing.exchange(true)) return 0;  // re-entry: leave the buffer alone
  if (stopPending_.exchange(false)) StopNow();

  const BlockValues b = ReadBlockValues();
  const bool engineOn = b.BassOn || b.AltoOn || b.UnisonShifted;
  if (engineOn) engine_.BeginBlock(b.BassOn, b.UnisonShifted, b.AltoOn);

  // Frames are as wide as the negotiated channel count (two until a format
  // says otherwise), so a host's buffer is never read or written past its end.
  const TFormat format = GetFormat();
  const bool pcm16 = format.SampleFormat == sfPcm16;
  const int32_t channels = format.Channels;
  const size_t stride = channels >= 1 ? static_cast<size_t>(channels) : 2;
  const int32_t mask = ringMask_.load(std::memory_order_relaxed);
  float* const dryRing = DryBuffer.get();
  float* const unisonRing = UnisonBuffer.get();
  float* const bassRing = BassBuffer.get();
  float* const altoRing = AltoBuffer.get();
  auto* const f32 = static_cast<float*>(buffer);
  auto* const i16 = static_cast<int16_t*>(buffer);

  for (int32_t frame = 0; frame < frames; ++frame) {
    const size_t at = static_cast<size_t>(frame) * stride;
    const float in = pcm16 ? static_cast<float>(i16[at]) : Sanitise(f32[at]);
    const float x = in + kTiny;

    WritePos = (WritePos - 1) & mask;
    dryRing[WritePos] = b.UnisonGain * x;
    unisonRing[WritePos] = b.UnisonGain * x;
    if (engineOn) {
      const tEnsembleEngine::Out e = engine_.Process(std::clamp(x, -kEngineInputLimit, kEngineInputLimit));
      if (b.BassOn) bassRing[WritePos] = b.BassGain * e.Bass;
      if (b.UnisonShifted) unisonRing[WritePos] = b.UnisonGain * e.Unison;
      if (b.AltoOn) altoRing[WritePos] = b.AltoGain * e.Alto;
    }

    float left = 0.0f;
    float right = 0.0f;
    for (int32_t j = 0; j < b.Clones; ++j) {
      tReferenceClone& c = *clonePtrs_[j];
      const tReferenceClone::Sample s = c.Step(WritePos, mask, b.DynamicsActive, b.DynamicsDepth, clonePtrs_.data(), j);
      const float gl = c.GainLeft.load(std::memory_order_relaxed);
      const float gr = c.GainRight.load(std::memory_order_relaxed);
      if (b.DynamicsActive) {
        left += (s.F + kTiny) * gl * s.E;
        right += (s.F + kTiny) * gr * s.E;
      } else {
        left = (left + kTiny) + s.F * gl;
        right = (right + kTiny) + s.F * gr;
      }
    }

    const float d = dryRing[DryIndex(WritePos, DryDelay.load(std::memory_order_relaxed), mask)];
    const float outLeft = b.Wet * left + b.Dry * d * b.DryLeft;
    const float outRight = b.Wet * right + b.Dry * d * b.DryRight;

    if (pcm16) {
      i16[at] = SaturatePcm16(outLeft);
      if (stride > 1) i16[at + 1] = SaturatePcm16(outRight);
    } else {
      f32[at] = outLeft;
      if (stride > 1) f32[at + 1] = outRight;
    }
  }

  epoch_.Blocks.fetch_add(1);
  epoch_.Processing.store(false);
  return 0;
}

}  // namespace tw
