// The audio path: every frame, the mono source goes into the dry ring and the
// section rings, each active clone reads its section's ring, and the wet sums
// are mixed with the delayed, balanced dry signal back into the same frame.
//
// A block runs as stretches of frames: the rings are written for the whole
// stretch first, then every clone runs over it, then the frames are mixed.
// A stretch is never longer than the room the rings have beyond the longest
// read in use, so no read sees a sample that the frame-by-frame order would
// not yet have written or would already have overwritten.

#include <algorithm>
#include <cmath>

#include "effect/throngwell.h"
#include "platform/fpu.h"
#include "platform/numeric.h"

namespace tw {
namespace {

// Whether every parameter is a number within 0..1, the range hosts send.
bool WithinRange(const std::array<float, kThrongwellParamCount>& params) noexcept {
  for (float v : params)
    if (!(v >= 0.0f && v <= 1.0f)) return false;
  return true;
}

using ensemble::kTiny;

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

// The host's buffer in the negotiated format. Frames are as wide as the
// negotiated channel count (two until a format says otherwise), so a host's
// buffer is never read or written past its end.
struct tHostFrames {
  tHostFrames(void* buffer, bool pcm16, int32_t channels)
      : f32(static_cast<float*>(buffer)), i16(static_cast<int16_t*>(buffer)), pcm(pcm16),
        stride(channels >= 1 ? static_cast<size_t>(channels) : 2) {}
  // The mono source of frame n.
  float In(int32_t n) const { return pcm ? static_cast<float>(i16[static_cast<size_t>(n) * stride]) : Sanitise(f32[static_cast<size_t>(n) * stride]); }
  void Out(int32_t n, float left, float right) const {
    const size_t frame = static_cast<size_t>(n) * stride;
    if (pcm) {
      i16[frame] = SaturatePcm16(left);
      if (stride > 1) i16[frame + 1] = SaturatePcm16(right);
    } else {
      f32[frame] = left;
      if (stride > 1) f32[frame + 1] = right;
    }
  }
  float* f32;
  int16_t* i16;
  bool pcm;
  size_t stride;
};

tThrongwell::BlockValues tThrongwell::ReadBlockValues(const std::array<float, kThrongwellParamCount>& p) {
  BlockValues b{};
  b.clones = RoundClamped(31.0 * p[kClones], 0, 31) + 1;
  b.dynamicsDepth = p[kDynamicsDepth];
  b.dynamicsActive = b.dynamicsDepth > ensemble::kDynamicsThreshold;
  const int32_t m = RoundToInt(5.0 * p[kSplit]);
  b.bassOn = m == smBass || m == smBassUnison || m == smBassUnisonAlto;
  b.unisonOn = m == smUnison || m == smBassUnison || m == smUnisonAlto || m == smBassUnisonAlto;
  b.altoOn = m == smAlto || m == smUnisonAlto || m == smBassUnisonAlto;
  b.unisonShifted = b.unisonOn && std::fabs(p[kUnisonFormants] - 0.5f) > ensemble::kUnisonBypass;

  b.bassGain = DbGain(p[kBassLevel], 20.0);
  b.unisonGain = DbGain(p[kUnisonLevel], 20.0);
  b.altoGain = DbGain(p[kAltoLevel], 20.0);
  const float outputGain = DbGain(p[kGain], 40.0);
  b.wet = p[kMix] * outputGain;
  b.dry = (1.0f - p[kMix]) * outputGain;
  if (b.wet < 0.1f) b.wet += kTiny;
  if (b.dry < 0.1f) b.dry += kTiny;

  float low = (1.0f - p[kBalance]) - 0.5f * p[kFocus];
  float high = (1.0f - p[kBalance]) + 0.5f * p[kFocus];
  if (low < 0.0f) low = 0.0f;
  if (high > 1.0f) high = 1.0f;
  const float centre = low + 0.5f * (high - low);
  b.dryLeft = ensemble::kDryPan * centre;
  b.dryRight = ensemble::kDryPan * (1.0f - centre);
  return b;
}

// Takes the newest snapshot, if one came: every clone's settings and the
// restarts asked for, the rings and the dry delay, and how long a stretch
// may be with the reads they allow. While a glide runs the newest waits.
void tThrongwell::TakeSnapshot(bool mayGlide) noexcept {
  if (GlidePos < GlideTotal) return;
  tEnsembleSnapshot* s = Pending.exchange(nullptr);  // seq_cst: pairs with Publish
  if (s == nullptr) return;
  tEnsembleSnapshot* previous = Active;
  // A change of rings (a new rate) starts from silence anyway, and so does a
  // stop: no glide. Nor from or to settings outside the parameters' range
  // (a host may send anything): a glide from an infinite gain would be
  // heard as 15 ms of infinities, so such a change takes effect at once.
  const bool glide = mayGlide && GlideOn.load(std::memory_order_relaxed) && previous != nullptr &&
                     previous->Rings == s->Rings && WithinRange(previous->Params) && WithinRange(s->Params);
  const int32_t fadingLimit = StretchLimit;
  if (glide) BeginGlide(previous);
  Active = s;
  InUse.store(s);  // after FadingFrom: the set-up side reads them the other way round
  tRingSet& rings = *s->Rings;
  for (int32_t k = 0; k < 4; ++k) Rings[k] = rings.Ring(k);
  RingMask = rings.Length - 1;
  WritePos &= RingMask;
  DryDelay = s->DryDelay;

  double largestTable = 0;
  bool negative = false;
  // Only a change that glides reshapes a restarted vibrato's first half
  // swing: a first snapshot or a new rate starts from silence, and the
  // reshaped swing runs frame by frame, so it is not taken without need.
  const bool smooth = glide;
  for (int32_t j = 0; j < kCloneCount; ++j) {
    const tCloneSettings& c = s->Clones[j];
    Bank.Voices[j].Apply(c, Rings[1 + std::clamp(c.Source, 0, 2)], j, smooth);
    largestTable = std::max(largestTable, Bank.Voices[j].Table.MaxMagnitude());
    negative = negative || c.Amplitude < 0 || c.TailAmplitude < 0;
  }
  // A read lies between the timing delay (less the largest table entry when
  // tables can be negative) and the delay plus the largest entry, scaled up
  // to 1.5 in random mode, plus the interpolation's second sample.
  int64_t longest = DryDelay, shortest = DryDelay;
  for (int32_t j = 0; j < kCloneCount; ++j) {
    const tSingleClone& v = Bank.Voices[j];
    const double table = v.VibratoRandom ? ensemble::kRandomScaleMax * largestTable : v.Table.MaxMagnitude();
    const int64_t reach = static_cast<int64_t>(std::min(table, 1e12)) + 2;
    longest = std::max<int64_t>(longest, static_cast<int64_t>(v.TimingDelay) + reach);
    shortest = std::min<int64_t>(shortest, static_cast<int64_t>(v.TimingDelay) - (negative ? reach : 0));
  }
  const int64_t room = static_cast<int64_t>(RingMask) - longest;
  StretchLimit = shortest < 0 ? 1 : static_cast<int32_t>(std::clamp<int64_t>(room, 1, tCloneBank::kMaxStretch));
  SettledStretchLimit = StretchLimit;
  // The fading voices read as before: a stretch must suit both sets.
  if (glide) StretchLimit = std::min(StretchLimit, fadingLimit);
}

// The voices as they are now go on beside the live ones for the glide: each
// keeps reading its own table (in random vibrato the one it borrowed), the
// rings and the snapshot they came from, which the set-up side keeps until
// the glide is over.
void tThrongwell::BeginGlide(tEnsembleSnapshot* from) noexcept {
  FadingFrom.store(from);
  Fading = Bank.Voices;
  for (tSingleClone& v : Fading)
    if (v.VibratoRandom) v.Table = Bank.Voices[static_cast<size_t>(v.TableOwner & 31)].Table;
  FadingValues = ReadBlockValues(from->Params);
  FadingDryDelay = DryDelay;
  GlideTotal = GlideFrames();
  GlidePos = 0;
}

int32_t tThrongwell::GlideFrames() const noexcept {
  if (!GlideOn.load(std::memory_order_relaxed)) return 0;
  return std::max(1, RoundToInt(ensemble::kGlideSeconds * EffectiveSampleRate()));
}

int32_t tThrongwell::StopTransform() {
  MaskFloatingPointExceptions();
  // The audio thread clears the rings and resets the engine at the start of
  // its next block: a stop never costs the host a block.
  StopPending.store(true);
  return 0;
}

// Each frame's source into the dry and the unison rings at the unison gain
// of that frame, and into the engine's input.
template <typename Gain>
void tThrongwell::WriteInput(const tHostFrames& host, int32_t at, int32_t frames, Gain unisonGain) noexcept {
  float* const dryRing = Rings[0];
  float* const unisonRing = Rings[1];
  const int32_t mask = RingMask;
  float* const engineIn = EngineIn.data();
  for (int32_t n = 0; n < frames; ++n) {
    const float x = host.In(at + n) + kTiny;
    WritePos = (WritePos - 1) & mask;
    const float g = unisonGain(n);
    dryRing[WritePos] = g * x;
    unisonRing[WritePos] = g * x;
    engineIn[n] = std::clamp(x, -kEngineInputLimit, kEngineInputLimit);
  }
}

void tThrongwell::ProcessStretch(void* buffer, int32_t at, int32_t frames, const BlockValues& b,
                                 bool engineOn) noexcept {
  const tHostFrames host(buffer, GetSampleFormat() == sfPcm16, GetChannels());
  const int32_t mask = RingMask;
  const int32_t writeStart = WritePos;
  WriteInput(host, at, frames, [&](int32_t) { return b.unisonGain; });
  if (engineOn) WriteSections(writeStart, frames, b, false);

  float* const left = SumLeft.data();
  float* const right = SumRight.data();
  std::fill(left, left + frames, 0.0f);
  std::fill(right, right + frames, 0.0f);
  Bank.Render(b.clones, frames, writeStart, mask, b.dynamicsActive, b.dynamicsDepth, left, right);

  const float* const dryRing = Rings[0];
  for (int32_t n = 0; n < frames; ++n) {
    const int32_t w = (writeStart - 1 - n) & mask;
    const float d = dryRing[DryIndex(w, DryDelay, mask)];
    host.Out(at + n, b.wet * left[n] + b.dry * d * b.dryLeft, b.wet * right[n] + b.dry * d * b.dryRight);
  }
}


namespace {
// The ends exactly: a glide that is over leaves the new value itself.
float Lerp(float from, float to, float w) {
  if (w >= 1.0f) return to;
  if (w <= 0.0f) return from;
  return from + (to - from) * w;
}
}  // namespace

float tThrongwell::Warmth(int32_t age) const noexcept {
  if (age < WarmFrames) return 0.0f;
  return ensemble::GlideCurve(age - WarmFrames, WarmRamp);
}

// The engine over the stretch and its outputs into the section rings. Within
// a glide each ring's gain moves from its old value to its new one (a section
// that turns on or off glides from or to 0, and a unison that turns shifted
// or plain crossfades its two sources); a section that is warming up is
// held back as Warmth says.
void tThrongwell::WriteSections(int32_t writeStart, int32_t frames, const BlockValues& b, bool gliding) noexcept {
  const int32_t mask = RingMask;
  float* const unisonRing = Rings[1];
  float* const bassRing = Rings[2];
  float* const altoRing = Rings[3];
  float* const bass = EngineBass.data();
  float* const unison = EngineUnison.data();
  float* const alto = EngineAlto.data();
  // The engine runs over the whole stretch at once (the same samples as one
  // call per frame, computed a stretch at a time).
  Engine.ProcessBlock(EngineIn.data(), frames, bass, unison, alto);
  const bool warming = WarmAge[0] < kWarm || WarmAge[1] < kWarm || WarmAge[2] < kWarm;
  if (!gliding && !warming) {
    for (int32_t n = 0; n < frames; ++n) {
      const int32_t w = (writeStart - 1 - n) & mask;
      if (b.bassOn) bassRing[w] = b.bassGain * bass[n];
      if (b.unisonShifted) unisonRing[w] = b.unisonGain * unison[n];
      if (b.altoOn) altoRing[w] = b.altoGain * alto[n];
    }
    return;
  }
  const BlockValues& f = gliding ? FadingValues : b;
  const float* const weight = Weight.data();
  for (int32_t n = 0; n < frames; ++n) {
    const int32_t w = (writeStart - 1 - n) & mask;
    const float u = gliding ? weight[n] : 1.0f;
    const float mb = Warmth(WarmAge[0] + n), mu = Warmth(WarmAge[1] + n), ma = Warmth(WarmAge[2] + n);
    if (f.bassOn || b.bassOn)
      bassRing[w] = Lerp(f.bassOn ? f.bassGain * mb : 0.0f, b.bassOn ? b.bassGain * mb : 0.0f, u) * bass[n];
    if (f.altoOn || b.altoOn)
      altoRing[w] = Lerp(f.altoOn ? f.altoGain * ma : 0.0f, b.altoOn ? b.altoGain * ma : 0.0f, u) * alto[n];
    if (f.unisonShifted || b.unisonShifted) {
      const float share = Lerp(f.unisonShifted ? mu : 0.0f, b.unisonShifted ? mu : 0.0f, u);
      const float plain = unisonRing[w];  // the input at this frame's unison gain, written before
      const float gain = Lerp(f.unisonGain, b.unisonGain, u);
      unisonRing[w] = Lerp(plain, gain * unison[n], share);
    }
  }
  const bool on[3] = {b.bassOn, b.unisonShifted, b.altoOn};
  for (int32_t k = 0; k < 3; ++k) {
    if (WarmAge[k] >= kWarm) continue;
    const bool done = WarmAge[k] + frames >= WarmFrames + WarmRamp || (!on[k] && !gliding);  // warm, or gone off
    WarmAge[k] = done ? kWarm : WarmAge[k] + frames;
  }
}

// A stretch within a glide: the ring writers move their gains from the old to
// the new values (a section that turns on or off glides from or to 0, and a
// unison that turns shifted or plain crossfades its two sources), the live
// voices and the fading ones each make their sums, and the sums, the dry
// reads at the old and the new delay and the mix gains all cross over along
// the glide's curve.
void tThrongwell::GlideStretch(void* buffer, int32_t at, int32_t frames, const BlockValues& b) noexcept {
  const BlockValues& f = FadingValues;
  const tHostFrames host(buffer, GetSampleFormat() == sfPcm16, GetChannels());
  const int32_t mask = RingMask;
  const float* const dryRing = Rings[0];
  const int32_t writeStart = WritePos;
  float* const weight = Weight.data();
  for (int32_t n = 0; n < frames; ++n) weight[n] = ensemble::GlideCurve(GlidePos + n + 1, GlideTotal);

  WriteInput(host, at, frames, [&](int32_t n) { return Lerp(f.unisonGain, b.unisonGain, weight[n]); });
  if (f.bassOn || b.bassOn || f.altoOn || b.altoOn || f.unisonShifted || b.unisonShifted)
    WriteSections(writeStart, frames, b, true);

  float* const left = SumLeft.data();
  float* const right = SumRight.data();
  std::fill(left, left + frames, 0.0f);
  std::fill(right, right + frames, 0.0f);
  Bank.Render(b.clones, frames, writeStart, mask, b.dynamicsActive, b.dynamicsDepth, left, right);
  float* const fadeLeft = FadeLeft.data();
  float* const fadeRight = FadeRight.data();
  std::fill(fadeLeft, fadeLeft + frames, 0.0f);
  std::fill(fadeRight, fadeRight + frames, 0.0f);
  const int32_t fadingCount = std::clamp(f.clones, 0, kCloneCount);
  for (int32_t j = 0; j < fadingCount; ++j)
    Bank.RenderFading(Fading[static_cast<size_t>(j)], frames, writeStart, mask, f.dynamicsActive, fadeLeft, fadeRight);

  for (int32_t n = 0; n < frames; ++n) {
    const float u = weight[n];
    const int32_t w = (writeStart - 1 - n) & mask;
    const float d = Lerp(dryRing[DryIndex(w, FadingDryDelay, mask)], dryRing[DryIndex(w, DryDelay, mask)], u);
    const float wet = Lerp(f.wet, b.wet, u), dry = Lerp(f.dry, b.dry, u);
    host.Out(at + n, wet * Lerp(fadeLeft[n], left[n], u) + dry * d * Lerp(f.dryLeft, b.dryLeft, u),
             wet * Lerp(fadeRight[n], right[n], u) + dry * d * Lerp(f.dryRight, b.dryRight, u));
  }
  GlidePos += frames;
  if (GlidePos >= GlideTotal) StretchLimit = SettledStretchLimit;
}

int32_t tThrongwell::TransformInPlace(void* buffer, int32_t frames) {
  MaskFloatingPointExceptions();
  if (buffer == nullptr || frames <= 0) return 0;
  if (Epoch.Processing.exchange(true)) return 0;  // re-entry: leave the buffer alone
  // A stop ends a glide at once, so that the newest settings are taken in
  // this very block rather than waiting for a glide from what came before
  // the stop (which may be anything the host sent).
  const bool stop = StopPending.exchange(false);
  if (stop) GlidePos = GlideTotal;
  TakeSnapshot(!stop);
  if (Active == nullptr) {  // the set-up side never got memory for a first snapshot
    Epoch.Processing.store(false);
    return 0;
  }
  const BlockValues b = ReadBlockValues(Active->Params);
  const size_t ringLength = static_cast<size_t>(RingMask + 1);
  if (stop) {
    std::fill(Rings[0], Rings[0] + 4 * ringLength, 0.0f);
    WritePos = 0;
    Engine.Reset();
    GlidePos = GlideTotal;  // a stop starts from silence: nothing to glide from
    WarmAge = {kWarm, kWarm, kWarm};
    StretchLimit = SettledStretchLimit;
  }
  const bool gliding = GlidePos < GlideTotal;
  if (gliding && GlidePos == 0) {
    // A section that comes on starts from silence, not from what its ring
    // held when it went off (which would meet the new signal with a step).
    // and is heard once the engine has found its pitch.
    WarmFrames = std::max(1, RoundToInt(ensemble::kWarmUpSeconds * EffectiveSampleRate()));
    WarmRamp = GlideTotal;
    if (b.bassOn && !FadingValues.bassOn) {
      std::fill(Rings[2], Rings[2] + ringLength, 0.0f);
      WarmAge[0] = 0;
    }
    if (b.altoOn && !FadingValues.altoOn) {
      std::fill(Rings[3], Rings[3] + ringLength, 0.0f);
      WarmAge[2] = 0;
    }
    if (b.unisonShifted && !FadingValues.unisonShifted) WarmAge[1] = 0;
  }
  // A section that goes off keeps sounding while its voices fade out.
  const bool bassOn = b.bassOn || (gliding && FadingValues.bassOn);
  const bool altoOn = b.altoOn || (gliding && FadingValues.altoOn);
  const bool shifted = b.unisonShifted || (gliding && FadingValues.unisonShifted);
  const bool engineOn = bassOn || altoOn || shifted;
  if (engineOn) Engine.BeginBlock(bassOn, shifted, altoOn);

  for (int32_t at = 0; at < frames;) {
    int32_t n = std::min(frames - at, StretchLimit);
    if (GlidePos < GlideTotal) {
      n = std::min(n, GlideTotal - GlidePos);
      GlideStretch(buffer, at, n, b);
    } else {
      ProcessStretch(buffer, at, n, b, engineOn);
    }
    at += n;
  }
  if (GlidePos >= GlideTotal && FadingFrom.load(std::memory_order_relaxed) != nullptr) FadingFrom.store(nullptr);

  Epoch.Blocks.fetch_add(1);
  Epoch.Processing.store(false);
  return 0;
}

}  // namespace tw
