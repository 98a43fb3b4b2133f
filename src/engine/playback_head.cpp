#include "engine/playback_head.h"

#include "platform/fpu.h"

namespace tw {

namespace {
// CrossfadePos only matters while it is below CrossfadeLength (at most one
// ring length); a head that is never restarted (input that never yields a
// cycle) would otherwise count it up until it overflows.
constexpr int32_t kCrossfadeIdle = 1 << 30;
}  // namespace

tPlaybackHead::tPlaybackHead(bool crossfadeOn) {
  MaskFloatingPointExceptions();
  Configure(0, 0, nullptr, crossfadeOn, "");
}

void tPlaybackHead::Configure(int32_t bufferLength, int32_t maxCrossfade, float* buffer,
                              bool crossfadeOn, const char* name) {
  MaskFloatingPointExceptions();
  BufferLength = bufferLength;
  MaxCrossfade = maxCrossfade;
  Buffer = buffer;
  CrossfadeOn = crossfadeOn;
  // Reassigning the same name must not touch the heap: owners reconfigure
  // their heads whenever the sample rate changes.
  if (Name != name) Name = name;
  Reset();
}

void tPlaybackHead::Reset() {
  MaskFloatingPointExceptions();
  CycleStart = 0;
  CycleEnd = 0;
  CycleLength = 0;
  Position = 0;
  StepCount = 0;
  PreviousEnd = 0;
  CrossfadePos = 0;
  CrossfadeLength = 0;
  Running = false;
  Muted = false;
  LastReason = "";
}

void tPlaybackHead::UpdateCrossfadeLength() {
  if (CrossfadeOn) {
    CrossfadeLength = MaxCrossfade < CycleLength ? MaxCrossfade : CycleLength;
  } else {
    CrossfadeLength = 0;
  }
}

void tPlaybackHead::StartNewestCycle(const tCircBuffCyclePoints& points, const char* reason) {
  const int32_t mask = RingMask();
  LastReason = reason;
  PreviousEnd = CycleEnd;
  CycleStart = points.CycleStart() & mask;
  CycleEnd = points.CycleEnd() & mask;
  CycleLength = CycleEnd - CycleStart;
  if (CycleLength <= 0) CycleLength += BufferLength;
  Position = CycleStart;
  Running = true;
  StepCount = 0;
  if (PreviousEnd == CycleStart && CrossfadeOn) {
    CrossfadePos = MaxCrossfade;  // seamless continuation: nothing to fade
  } else {
    CrossfadePos = 0;
  }
  UpdateCrossfadeLength();
}

void tPlaybackHead::RestartCycle(int32_t position, bool mute) {
  PreviousEnd = CycleEnd;
  CrossfadePos = 0;
  UpdateCrossfadeLength();
  Position = position & RingMask();
  Running = true;
  Muted = mute;
}

float tPlaybackHead::Read() const noexcept {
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

void tPlaybackHead::AdvanceCrossfade(int32_t n) noexcept {
  if (CrossfadePos < kCrossfadeIdle) CrossfadePos += n;
}

void tPlaybackHead::StepHalf(const tCircBuffCyclePoints& points) {
  StepCount += 1;
  if (StepCount > 1) {
    Position = (Position + 1) & RingMask();
    AdvanceCrossfade(1);
    StepCount = 0;
  }
  if (Position == CycleEnd && Running) StartNewestCycle(points, kReasonReachedEnd);
}

void tPlaybackHead::StepUnison(const tCircBuffCyclePoints& points) {
  Position = (Position + 1) & RingMask();
  AdvanceCrossfade(1);
  if (Position == CycleEnd && Running) StartNewestCycle(points, kReasonReachedEnd);
}

void tPlaybackHead::StepDouble(const tCircBuffCyclePoints& points, bool mute) {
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
