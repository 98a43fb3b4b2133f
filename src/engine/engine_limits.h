#pragma once

#include <cstdint>

namespace tw {

// Ring lengths of the engine follow the sample rate: 32768 x k samples with
// k = 1 up to 50000 Hz, 2 up to 100000 Hz and 4 above. Every ring is
// allocated once at the largest length, so a change of rate never reallocates
// under the audio thread; the rate only selects how much of it is used.
inline constexpr int32_t kMaxEngineRing = 32768 * 4;

// Rates below 1 Hz (an unset format) are taken as this one.
inline constexpr int32_t kDefaultEngineRate = 44100;

inline int32_t EngineRate(int32_t sampleRate) noexcept {
  return sampleRate < 1 ? kDefaultEngineRate : sampleRate;
}

inline int32_t EngineRingLength(int32_t sampleRate) noexcept {
  const int32_t k = sampleRate > 100000 ? 4 : (sampleRate > 50000 ? 2 : 1);
  return 32768 * k;
}

}  // namespace tw
