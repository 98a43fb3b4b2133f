/*
 * Drives one effect through its exported functions and supplies a test signal and a check on
 * samples. The fixture holds a handle that is given its format and started on construction, then
 * stopped and freed on destruction. Run does not restart the effect, so a second call goes on from
 * the state the first one left.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/wave_record.h"
#include "throngwell/ddx.h"

namespace tw::test {

// An effect instance driven through the exports, the way a host does it.
class HostedEffect {
 public:
  explicit HostedEffect(uint32_t rate = 44100, bool pcm16 = false) : handle_(DelphiCreateEffect()) {
    const auto f = StereoFormat(rate, pcm16);
    DelphiSetInputFormat(handle_, f.data());
    DelphiStartTransform(handle_);
  }
  ~HostedEffect() {
    DelphiStopTransform(handle_);
    DelphiFreeEffect(handle_);
  }
  // A copy would stop and free the same handle a second time.
  HostedEffect(const HostedEffect&) = delete;
  HostedEffect& operator=(const HostedEffect&) = delete;

  DDXHandle Handle() const { return handle_; }
  void Set(int32_t index, float value) { DelphiSetParameter(handle_, index, value); }

  // Processes a mono signal (fed as the first channel) in blocks; returns the
  // interleaved stereo output.
  std::vector<float> Run(const std::vector<float>& mono, int32_t block = 512) {
    std::vector<float> out(2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) out[2 * i] = mono[i];
    // The block must be above 0, or the loop would not move on. The last block takes what is left:
    // 1000 frames at 512 run as 512 and 488.
    for (size_t at = 0; at < mono.size(); at += block) {
      const int32_t n = static_cast<int32_t>(std::min<size_t>(block, mono.size() - at));
      DelphiTransformInPlace(handle_, out.data() + 2 * at, n);
    }
    return out;
  }

 private:
  DDXHandle handle_;
};

inline std::vector<float> Sine(double hz, double seconds, double rate = 44100, float amplitude = 0.5f) {
  std::vector<float> s(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < s.size(); ++i) s[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * i / rate));
  return s;
}

inline bool AllFinite(const std::vector<float>& v) {
  for (float x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

}  // namespace tw::test
