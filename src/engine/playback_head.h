#pragma once

#include <cstdint>
#include <string>

#include "engine/cycle_points.h"

namespace tw {

// A reader of one owner's ring that plays whole pitch cycles.
//
// The owner writes its input into the ring and marks cycle boundaries in a
// tCircBuffCyclePoints. The head plays one complete cycle; at its end it jumps
// to the newest complete cycle, so it follows the input cycle by cycle at its
// own speed: half speed (each sample held twice) gives the octave below,
// double speed (each cycle played twice, every other sample) the octave above,
// unison speed a copy one to two cycles behind the input.
//
// A jump to material that does not continue the old cycle is smoothed by a
// linear crossfade from what would have followed the old cycle's end.
//
// The owner reads one sample (Read) and then advances the head with one of the
// three stepping rules, once per output sample. Nothing here allocates except
// Configure when the name changes.
class tPlaybackHead {
 public:
  explicit tPlaybackHead(bool crossfadeOn);

  // Binds the head to a ring of bufferLength samples (a power of two) and
  // resets it. maxCrossfade is the longest crossfade in ring samples.
  void Configure(int32_t bufferLength, int32_t maxCrossfade, float* buffer, bool crossfadeOn,
                 const char* name);
  // Not running, all positions 0; the binding and the name are kept.
  void Reset();
  void UpdateCrossfadeLength();
  // Moves to the most recent complete cycle of points and starts it. The
  // reason names the trigger for diagnostics only.
  void StartNewestCycle(const tCircBuffCyclePoints& points, const char* reason);
  // Replays the current cycle from position; the new material reads as 0 when
  // mute is set.
  void RestartCycle(int32_t position, bool mute);

  // The output sample at the current position, crossfaded while a jump is
  // being smoothed.
  float Read() const noexcept;

  // Stepping rules, applied after Read (inline: they run per sample).
  void StepHalf(const tCircBuffCyclePoints& points);
  void StepUnison(const tCircBuffCyclePoints& points);
  // mute: the owner's current silence state, applied to a replay.
  void StepDouble(const tCircBuffCyclePoints& points, bool mute);

  int32_t RingMask() const noexcept { return BufferLength > 0 ? BufferLength - 1 : 0; }

  std::string Name;
  int32_t CycleStart = 0;
  int32_t CycleEnd = 0;
  int32_t CycleLength = 0;
  int32_t Position = 0;
  bool Running = false;
  int32_t StepCount = 0;
  int32_t PreviousEnd = 0;
  int32_t CrossfadePos = 0;
  int32_t CrossfadeLength = 0;
  bool Muted = false;
  float* Buffer = nullptr;  // the owner's ring; never freed here
  int32_t BufferLength = 0;
  int32_t MaxCrossfade = 0;
  bool CrossfadeOn = false;
  // The reason text of the last (re)start, for diagnostics; points at a
  // string literal.
  const char* LastReason = "";

 protected:
  void AdvanceCrossfade(int32_t n) noexcept;
};

// Reason texts of StartNewestCycle.
inline constexpr const char* kReasonInitialPrimer = "Initial primer";
inline constexpr const char* kReasonAfterSilence = "After silence";
inline constexpr const char* kReasonReachedEnd = "Reached end";
inline constexpr const char* kReasonLoopedTwice = "Looped twice...";

// Head names the owners give.
inline constexpr const char* kHalfspeedHeadName = "Halfspeed playback head";
inline constexpr const char* kUnisonspeedHeadName = "Unisonspeed playback head";
inline constexpr const char* kDoublespeedHeadName = "Doublespeed playback head";

// CrossfadePos only matters while it is below CrossfadeLength (at most one
// ring length); a head that is never restarted (input that never yields a
// cycle) would otherwise count it up until it overflows.
inline constexpr int32_t kCrossfadeIdle = 1 << 30;

inline float tPlaybackHead::Read() const noexcept {
  if (Buffer == nullptr) return 0.0f;
  const int32_t mask = RingMask();
  const float s = Muted ? 0.0f : Buffer[Position & mask];
  if (CrossfadePos < CrossfadeLength) {
    const float g = static_cast<float>(CrossfadePos) / static_cast<float>(CrossfadeLength);
    const float old = Buffer[(PreviousEnd + CrossfadePos) & mask];
    return g * s + 1e-18f + (1.0f - g) * old;
  }
  return s;
}

inline void tPlaybackHead::AdvanceCrossfade(int32_t n) noexcept {
  if (CrossfadePos < kCrossfadeIdle) CrossfadePos += n;
}

inline void tPlaybackHead::StepHalf(const tCircBuffCyclePoints& points) {
  StepCount += 1;
  if (StepCount > 1) {
    Position = (Position + 1) & RingMask();
    AdvanceCrossfade(1);
    StepCount = 0;
  }
  if (Position == CycleEnd && Running) StartNewestCycle(points, kReasonReachedEnd);
}

inline void tPlaybackHead::StepUnison(const tCircBuffCyclePoints& points) {
  Position = (Position + 1) & RingMask();
  AdvanceCrossfade(1);
  if (Position == CycleEnd && Running) StartNewestCycle(points, kReasonReachedEnd);
}

inline void tPlaybackHead::StepDouble(const tCircBuffCyclePoints& points, bool mute) {
  const int32_t mask = RingMask();
  Position = (Position + 2) & mask;
  AdvanceCrossfade(2);
  int32_t target = -1;
  if (Position == CycleEnd) {
    target = CycleStart;
  } else if (Position == ((CycleEnd + 1) & mask)) {
    target = (CycleStart + 1) & mask;  // jumped over the end: keep the odd/even phase
  }
  if (target < 0) return;
  StepCount += 1;
  if (StepCount <= 1) {
    RestartCycle(target, mute);
  } else {
    StartNewestCycle(points, kReasonLoopedTwice);
  }
}


}  // namespace tw
