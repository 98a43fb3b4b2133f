#pragma once

#include <array>
#include <cstdint>

namespace tw {

// A section that comes on (the bass, the shifted unison, the alto) is heard
// only once the pitch engine has found its pitch: its ring gets silence (the
// shifted unison: the plain input) for the warm-up, then the section glides
// in over the ramp. Each section is either warm or warming, with the frames
// counted since it came on. The warm-up and ramp lengths are shared: a
// change that turns a section on sets them for every section warming.
// Audio thread only.
class tSectionWarmUp {
 public:
  static constexpr int32_t kBass = 0, kUnison = 1, kAlto = 2;

  // Lengths in frames of the silence and of the ramp after it.
  void SetLengths(int32_t silent, int32_t ramp) noexcept;
  // The section came on: it starts warming from frame 0.
  void Start(int32_t section) noexcept;
  // Every section warm (a stop, a reset).
  void Reset() noexcept;

  bool Warming(int32_t section) const noexcept { return warming_[Index(section)]; }
  bool AnyWarming() const noexcept { return warming_[0] || warming_[1] || warming_[2]; }
  // Warming and not a frame old yet: the section came on in this block.
  bool JustStarted(int32_t section) const noexcept { return Warming(section) && age_[Index(section)] == 0; }
  int32_t Silent() const noexcept { return silent_; }
  int32_t Ramp() const noexcept { return ramp_; }

  // The section's gain n frames into the stretch: 0 during the silence,
  // along the glide curve during the ramp, 1 once warm.
  float Gain(int32_t section, int32_t n) const noexcept;
  // After a stretch of frames: a section is warm once its ramp is over; one
  // that went off outside a glide no longer warms (it starts again if it
  // comes back on).
  void Advance(int32_t frames, const std::array<bool, 3>& on, bool gliding) noexcept;

 private:
  static int32_t Index(int32_t section) noexcept { return section < 0 ? 0 : (section > 2 ? 2 : section); }
  std::array<bool, 3> warming_{};
  std::array<int32_t, 3> age_{};
  int32_t silent_ = 0, ramp_ = 0;
};

}  // namespace tw
