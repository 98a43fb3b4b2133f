// The audio path: every frame, the mono source goes into the dry ring and the
// section rings, each active clone reads its section's ring, and the wet sums
// are mixed with the delayed, balanced dry signal back into the same frame.

#include <algorithm>
#include <cmath>

#include "effect/throngwell.h"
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

struct tThrongwell::BlockValues {
  int32_t clones;
  bool dynamicsActive;
  float dynamicsDepth;
  bool bassOn, unisonOn, altoOn, unisonShifted;
  float bassGain, unisonGain, altoGain;
  float wet, dry;
  float dryLeft, dryRight;
};

tThrongwell::BlockValues tThrongwell::ReadBlockValues() const {
  auto p = [this](int32_t index) { return static_cast<float>(GetParam(index)); };
  BlockValues b{};
  b.clones = GetCloneCount();
  b.dynamicsDepth = p(kDynamicsDepth);
  b.dynamicsActive = b.dynamicsDepth > 0.02f;
  const int32_t m = GetSplitMode();
  b.bassOn = m == smBass || m == smBassUnison || m == smBassUnisonAlto;
  b.unisonOn = m == smUnison || m == smBassUnison || m == smUnisonAlto || m == smBassUnisonAlto;
  b.altoOn = m == smAlto || m == smUnisonAlto || m == smBassUnisonAlto;
  b.unisonShifted = b.unisonOn && std::fabs(p(kUnisonFormants) - 0.5f) > 0.02f;

  b.bassGain = DbGain(p(kBassLevel), 20.0);
  b.unisonGain = DbGain(p(kUnisonLevel), 20.0);
  b.altoGain = DbGain(p(kAltoLevel), 20.0);
  const float outputGain = DbGain(p(kGain), 40.0);
  b.wet = p(kMix) * outputGain;
  b.dry = (1.0f - p(kMix)) * outputGain;
  if (b.wet < 0.1f) b.wet += kTiny;
  if (b.dry < 0.1f) b.dry += kTiny;

  float low = (1.0f - p(kBalance)) - 0.5f * p(kFocus);
  float high = (1.0f - p(kBalance)) + 0.5f * p(kFocus);
  if (low < 0.0f) low = 0.0f;
  if (high > 1.0f) high = 1.0f;
  const float centre = low + 0.5f * (high - low);
  b.dryLeft = 1.3f * centre;
  b.dryRight = 1.3f * (1.0f - centre);
  return b;
}

void tThrongwell::ClearRings() {
  for (float* ring : {DryBuffer.get(), UnisonBuffer.get(), BassBuffer.get(), AltoBuffer.get()})
    std::fill(ring, ring + kMaxRing, 0.0f);
  WritePos = 0;
}

void tThrongwell::StopNow() {
  ClearRings();
  Engine.Reset();
}

int32_t tThrongwell::StopTransform() {
  MaskFloatingPointExceptions();
  // A stop that arrives while a block runs (a host calling out of order) is
  // carried out by the audio thread at the start of its next block.
  if (Epoch.Processing.exchange(true)) {
    StopPending.store(true);
    return 0;
  }
  StopNow();
  StopPending.store(false);
  Epoch.Processing.store(false);
  return 0;
}

int32_t tThrongwell::TransformInPlace(void* buffer, int32_t frames) {
  MaskFloatingPointExceptions();
  if (buffer == nullptr || frames <= 0) return 0;
  if (Epoch.Processing.exchange(true)) return 0;  // re-entry: leave the buffer alone
  if (StopPending.exchange(false)) StopNow();

  const BlockValues b = ReadBlockValues();
  const bool engineOn = b.bassOn || b.altoOn || b.unisonShifted;
  if (engineOn) Engine.BeginBlock(b.bassOn, b.unisonShifted, b.altoOn);

  const bool pcm16 = GetSampleFormat() == sfPcm16;
  // Frames are as wide as the negotiated channel count (two until a format
  // says otherwise), so a host's buffer is never read or written past its end.
  const int32_t channels = GetChannels();
  const size_t stride = channels >= 1 ? static_cast<size_t>(channels) : 2;
  const int32_t mask = RingMask.load(std::memory_order_relaxed);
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
    dryRing[WritePos] = b.unisonGain * x;
    unisonRing[WritePos] = b.unisonGain * x;
    if (engineOn) {
      const tEnsembleEngine::Out e = Engine.Process(std::clamp(x, -kEngineInputLimit, kEngineInputLimit));
      if (b.bassOn) bassRing[WritePos] = b.bassGain * e.bass;
      if (b.unisonShifted) unisonRing[WritePos] = b.unisonGain * e.unison;
      if (b.altoOn) altoRing[WritePos] = b.altoGain * e.alto;
    }

    float left = 0.0f;
    float right = 0.0f;
    for (int32_t j = 0; j < b.clones; ++j) {
      tSingleClone& c = *ClonePtrs[j];
      const tSingleClone::Sample s = c.Step(WritePos, mask, b.dynamicsActive, b.dynamicsDepth, ClonePtrs.data(), j);
      const float gl = c.GainLeft.load(std::memory_order_relaxed);
      const float gr = c.GainRight.load(std::memory_order_relaxed);
      if (b.dynamicsActive) {
        left += (s.F + kTiny) * gl * s.E;
        right += (s.F + kTiny) * gr * s.E;
      } else {
        left = (left + kTiny) + s.F * gl;
        right = (right + kTiny) + s.F * gr;
      }
    }

    const float d = dryRing[DryIndex(WritePos, DryDelay.load(std::memory_order_relaxed), mask)];
    const float outLeft = b.wet * left + b.dry * d * b.dryLeft;
    const float outRight = b.wet * right + b.dry * d * b.dryRight;

    if (pcm16) {
      i16[at] = SaturatePcm16(outLeft);
      if (stride > 1) i16[at + 1] = SaturatePcm16(outRight);
    } else {
      f32[at] = outLeft;
      if (stride > 1) f32[at + 1] = outRight;
    }
  }

  Epoch.Blocks.fetch_add(1);
  Epoch.Processing.store(false);
  return 0;
}

}  // namespace tw
