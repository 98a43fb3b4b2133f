#pragma once

#include <cstdint>

namespace tw {

// Where the glide from one snapshot to the next stands (audio thread only).
// A glide lasts Total frames: the first Hold of them (a section warming up)
// keep the old sound, the rest follow the glide curve from the old to the
// new. A light glide moves gains only; a crossfade also runs the voices as
// they were beside the live ones. After a crossfade the next one waits for a
// rest of twice its curve's length, and new vibrato tables wait for their
// own rest after each take, so that continuous changes do not queue work.
class tGlideClock {
 public:
  // A glide of total frames from its first frame (0: none runs).
  void BeginLight(int32_t total) noexcept { Begin(total, true); }
  void BeginCrossfade(int32_t total) noexcept { Begin(total, false); }
  // The first frames of the glide just begun keep the old sound.
  void Hold(int32_t frames) noexcept;
  // Ends a glide under way (a step, a stop).
  void End() noexcept { pos_ = total_; }
  // A stop: no glide, no rest.
  void Stop() noexcept;

  bool Running() const noexcept { return pos_ < total_; }
  bool Light() const noexcept { return light_; }
  bool Crossfading() const noexcept { return Running() && !light_; }
  bool JustBegun() const noexcept { return Running() && pos_ == 0; }
  int32_t Total() const noexcept { return total_; }
  int32_t FramesLeft() const noexcept { return Running() ? total_ - pos_ : 0; }

  // Whether a crossfade may begin, and new tables be taken, now.
  bool MayCrossfade() const noexcept { return rest_ <= 0; }
  bool MayTakeTables() const noexcept { return tableRest_ <= 0; }
  void TablesTaken(int32_t restFrames) noexcept { tableRest_ = restFrames; }

  // The glide curve where the glide stands now.
  float CurveNow() const noexcept;
  // The curve for the next frames of the glide.
  void Weights(int32_t frames, float* weight) const noexcept;
  // After a stretch of frames within the glide; true when it ended with it
  // (a crossfade's rest starts then).
  bool Advance(int32_t frames) noexcept;
  // The rests run down in every block (a crossfade's only while none runs).
  void RunDown(int32_t frames) noexcept;

 private:
  void Begin(int32_t total, bool light) noexcept;
  int32_t total_ = 0;
  int32_t pos_ = 0;   // frames of the glide done; >= total_: none runs
  int32_t hold_ = 0;  // frames before the curve begins
  bool light_ = false;
  int32_t rest_ = 0;       // frames until the next crossfade may begin
  int32_t tableRest_ = 0;  // frames until new vibrato tables may be taken
  double stepCos_ = 1, stepSin_ = 0;  // the cosine and sine of the curve's step
};

// The raised cosine 0.5 - 0.5 cos(pi k / total) of k = k0 .. k0 + frames - 1
// into weight (0 for k <= 0, 1 for k >= total): the cosine is taken at k0
// and turned from there by the step's cosine and sine (stepCos, stepSin of
// pi / total), a few multiplies a frame.
void RaisedCosine(int32_t k0, int32_t total, double stepCos, double stepSin, int32_t frames, float* weight) noexcept;

}  // namespace tw
