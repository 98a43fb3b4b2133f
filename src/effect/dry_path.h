#pragma once

#include <cstdint>

namespace tw {

// The dry path: the solo written into the dry ring at a write position that
// moves backwards, one sample a frame, and read DryDelay samples behind the
// newest. The write position is the one the section rings are written at
// too, so a clone's delay and the dry delay count from the same frame.
//
// During a glide the delay heard before the change is read beside the new
// one, so that a new dry delay crossfades instead of jumping. Audio thread
// only; the ring belongs to the hand-over's ring set.
class tDryPath {
 public:
  // The ring in use, of mask + 1 samples (a power of two); the write
  // position is taken into it.
  void Attach(float* ring, int32_t mask) noexcept {
    ring_ = ring;
    mask_ = mask;
    WritePos &= mask;
  }
  // A stop: writing starts again at 0 (the caller clears the rings).
  void Restart() noexcept { WritePos = 0; }

  // The ring index of frame n of the stretch that starts at the write
  // position, and the write position after a stretch of frames.
  int32_t Index(int32_t n) const noexcept { return (WritePos - 1 - n) & mask_; }
  void Advance(int32_t frames) noexcept { WritePos = Index(frames - 1); }
  int32_t Position() const noexcept { return WritePos; }
  void Write(int32_t index, float x) noexcept { ring_[index] = x; }

  // The delay in samples, as the newest settings give it.
  void SetDelay(int32_t delay) noexcept { DryDelay = delay; }
  int32_t Delay() const noexcept { return DryDelay; }
  // The dry sample of the frame written at ring index w.
  float Read(int32_t w) const noexcept { return ring_[At(w, DryDelay)]; }
  // The ring and where the dry sample of the frame written at w lies in it
  // (frames after it lie below, down to index 0, where the ring wraps).
  const float* Ring() const noexcept { return ring_; }
  int32_t ReadIndex(int32_t w) const noexcept { return At(w, DryDelay); }

  // A glide begins: the delay heard until now is read beside the new one
  // until it is over.
  void BeginGlide() noexcept { gliding_ = DryDelay; }
  bool DelayGlides() const noexcept { return gliding_ != DryDelay; }
  float ReadBeforeGlide(int32_t w) const noexcept { return ring_[At(w, gliding_)]; }
  int32_t ReadIndexBeforeGlide(int32_t w) const noexcept { return At(w, gliding_); }

 private:
  // A nonsense delay (up to the int32 range) wraps modulo 2^32 instead of
  // overflowing.
  int32_t At(int32_t w, int32_t delay) const noexcept {
    return static_cast<int32_t>((static_cast<uint32_t>(w) + static_cast<uint32_t>(delay)) &
                                static_cast<uint32_t>(mask_));
  }

  float* ring_ = nullptr;
  int32_t mask_ = 0;
  int32_t WritePos = 0;
  int32_t DryDelay = 0;
  int32_t gliding_ = 0;  // the delay read before the glide under way
};

}  // namespace tw
