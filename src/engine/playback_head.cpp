/*
 * Sets up and moves a reader that plays pitch cycles from its owner's ring: starting or replaying
 * a cycle records its bounds and the old end, from which Read and the inline stepping rules work
 * sample by sample.
 */
#include "engine/playback_head.h"

#include "platform/fpu.h"

namespace tw {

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

// The fade is capped at one cycle, so CycleLength must be current before this runs.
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
  // Saved before CycleEnd is overwritten, because Read fades out the samples that follow the old
  // end.
  PreviousEnd = CycleEnd;
  CycleStart = points.CycleStart() & mask;
  CycleEnd = points.CycleEnd() & mask;
  CycleLength = CycleEnd - CycleStart;
  // The cycle wraps round the ring: with 1024 samples, 1000 to 100 gives -900 + 1024 = 124.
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

// StepCount is left alone, so StepDouble can tell the second pass from the first.
void tPlaybackHead::RestartCycle(int32_t position, bool mute) {
  PreviousEnd = CycleEnd;
  CrossfadePos = 0;
  UpdateCrossfadeLength();
  Position = position & RingMask();
  Running = true;
  Muted = mute;
}

}  // namespace tw
