#pragma once

#include <cstdint>

namespace tw {

// Ring lengths of the engine follow the sample rate: 32768 x k samples with
// k = 1 up to 50000 Hz, 2 up to 100000 Hz and 4 above. Rings and the buffers
// that go with them are allocated for the rate in use.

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
