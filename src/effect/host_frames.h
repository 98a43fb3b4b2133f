#pragma once

// The host's buffer as the audio path reads and writes it: one mono source
// per frame in, a stereo pair (or the left of it, for one channel) out, in
// 32-bit float or 16-bit PCM.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "platform/numeric.h"

namespace tw {

namespace host_frames {
// A sample the rings can take: NaN or infinity from the host would otherwise
// sum into every clone for a whole ring length and lock the engine's filters.
inline float Sanitise(float x) { return std::isfinite(x) ? x : 0.0f; }

// 16-bit output saturates instead of wrapping (NaN, only reachable with
// nonsense settings, gives 0).
inline int16_t SaturatePcm16(float v) { return static_cast<int16_t>(RoundClamped(v, -32768, 32767)); }
}  // namespace host_frames

// The host's buffer in the negotiated format. Frames are as wide as the
// negotiated channel count (two until a format says otherwise), so a host's
// buffer is never read or written past its end.
struct tHostFrames {
  tHostFrames(void* buffer, bool pcm16, int32_t channels)
      : F32(static_cast<float*>(buffer)),
        I16(static_cast<int16_t*>(buffer)),
        Pcm(pcm16),
        Stride(channels >= 1 ? static_cast<size_t>(channels) : 2) {}
  // The mono source of frame n.
  float In(int32_t n) const {
    return Pcm ? static_cast<float>(I16[static_cast<size_t>(n) * Stride])
               : host_frames::Sanitise(F32[static_cast<size_t>(n) * Stride]);
  }
  void Out(int32_t n, float left, float right) const {
    const size_t frame = static_cast<size_t>(n) * Stride;
    if (Pcm) {
      I16[frame] = host_frames::SaturatePcm16(left);
      if (Stride > 1) I16[frame + 1] = host_frames::SaturatePcm16(right);
    } else {
      F32[frame] = left;
      if (Stride > 1) F32[frame + 1] = right;
    }
  }
  float* F32;
  int16_t* I16;
  bool Pcm;
  size_t Stride;
};

}  // namespace tw
