#pragma once

// The wave-format record as a host hands it to the exports.

#include <cstdint>
#include <vector>

namespace tw::test {

// A packed wave-format record (WAVEFORMATEX, 18 bytes) as a host hands it
// over: tag, channels, rate and bits at their byte offsets, little-endian.
inline std::vector<uint8_t> WaveRecord(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  std::vector<uint8_t> r(18, 0);
  auto put16 = [&](size_t at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, tag);
  put16(2, channels);
  for (int i = 0; i < 4; ++i) r[4 + i] = static_cast<uint8_t>(rate >> (8 * i));
  put16(14, bits);
  return r;
}

// Stereo 32-bit float, or stereo 16-bit PCM.
inline std::vector<uint8_t> StereoFormat(uint32_t rate, bool pcm16 = false) {
  return pcm16 ? WaveRecord(1, 2, rate, 16) : WaveRecord(3, 2, rate, 32);
}

}  // namespace tw::test
