// What going from one snapshot to another changes for the voices: worked
// out by the set-up side when it publishes (against the snapshot before) and
// by the audio thread when it takes one that follows another.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "effect/throngwell.h"
#include "platform/numeric.h"

namespace tw {
namespace {

// A vibrato whose half swing changes by more than its 1/32nd crossfades.
constexpr int64_t kLargestLightRateStep = 32;

// How far a clone's gains may lie from its spread line: a few roundings of
// numbers below 1.
constexpr float kSpreadLineTolerance = 1e-6f;

// Whether the gains of clones 0..count-1 lie on the snapshot's spread line
// (GainLeft = Weight * position, GainRight = Weight * (1 - position)).
bool OnSpreadLine(const tEnsembleSnapshot& s, int32_t count) noexcept {
  const tSpreadLine line = SpreadLineOf(s.Params[kFocus], s.Params[kBalance]);
  for (int32_t j = 0; j < count; ++j) {
    const tCloneSettings& c = s.Clones[static_cast<size_t>(j)];
    const float pos = line.Scale * s.Places[static_cast<size_t>(j)] + line.Offset;
    if (!(std::fabs(c.GainLeft - s.Weight * pos) <= kSpreadLineTolerance &&
          std::fabs(c.GainRight - s.Weight * (1.0f - pos)) <= kSpreadLineTolerance))
      return false;
  }
  return true;
}

// Whether the clones keep their places and weight and lie on their spread
// line before and after: then their gains glide along it (GlideStretch).
bool SpreadGlides(const tEnsembleSnapshot& a, const tEnsembleSnapshot& b) noexcept {
  const int32_t heard = RoundClamped(31.0 * a.Params[kClones], 0, 31) + 1;
  if (a.Weight != b.Weight) return false;
  for (int32_t j = 0; j < heard; ++j)
    if (a.Places[static_cast<size_t>(j)] != b.Places[static_cast<size_t>(j)]) return false;
  return OnSpreadLine(a, heard) && OnSpreadLine(b, heard);
}

}  // namespace

// One pass over the clones whose settings changed. A change that moves only
// gains, and perhaps the vibrato tables, glides without a second set of
// voices: a new table (a new vibrato rate or depth) is taken by the running
// swing at the same fraction of its length, so the voice goes on from where
// it is; the clones' gains may move where the focus and the balance move them
// all along their spread line, the clones keeping their places and weight.
tSnapshotChange CompareSnapshots(const tEnsembleSnapshot& a, const tEnsembleSnapshot& b) noexcept {
  tSnapshotChange c;
  auto sections = [](const std::array<float, kThrongwellParamCount>& p) {
    const int32_t clones = RoundClamped(31.0 * p[kClones], 0, 31);
    const int32_t split = RoundClamped(5.0 * p[kSplit], -1, 6);
    const bool dynamics = p[kDynamicsDepth] > ensemble::kDynamicsThreshold;
    const bool shifted = std::fabs(p[kUnisonFormants] - 0.5f) > ensemble::kUnisonBypass;
    return std::array<int32_t, 4>{clones, split, dynamics, shifted};
  };
  c.Voices = sections(a.Params) != sections(b.Params) || a.Params[kDynamicsDepth] != b.Params[kDynamicsDepth];
  if (c.Voices) return c;
  for (int32_t j = 0; j < kCloneCount; ++j) {
    const tCloneSettings& x = a.Clones[static_cast<size_t>(j)];
    const tCloneSettings& y = b.Clones[static_cast<size_t>(j)];
    if (x.Serial == y.Serial) continue;  // the same settings
    // The swing takes a new length at once (at the same fraction): a small
    // step of the rate, as automation sends them, bends the pitch by no more
    // than the vibrato itself does in a moment. A large one is crossfaded.
    c.Voices = x.Source != y.Source || x.TimingDelay != y.TimingDelay || x.VibratoRandom != y.VibratoRandom ||
               x.DynamicsRandom != y.DynamicsRandom || x.DynBaseLen != y.DynBaseLen ||
               x.RestartSerial != y.RestartSerial || x.DynRestartSerial != y.DynRestartSerial ||
               std::abs(static_cast<int64_t>(x.Half) - y.Half) * kLargestLightRateStep > std::max<int64_t>(x.Half, 1);
    if (c.Voices) return c;
    const bool tables = x.Amplitude != y.Amplitude || x.Half != y.Half || !(x.Shape == y.Shape);
    c.Tables = c.Tables || tables;
    c.Gains = c.Gains || x.GainLeft != y.GainLeft || x.GainRight != y.GainRight;
    c.OnlyGains = c.OnlyGains && !tables && x.VibTableEnd == y.VibTableEnd;
  }
  c.Voices = c.Gains && !SpreadGlides(a, b);
  return c;
}

}  // namespace tw
