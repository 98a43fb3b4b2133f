#pragma once

// The wave-format record a host hands to DelphiCheckInputFormat and
// DelphiSetInputFormat: the packed 18-byte WAVEFORMATEX layout, written byte
// by byte in little-endian order so that the host's own struct packing plays
// no part.

#include <array>
#include <cstdint>

namespace throngwell::host {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;

using WaveFormatRecord = std::array<uint8_t, 18>;

inline WaveFormatRecord MakeWaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  WaveFormatRecord r{};
  const auto put = [&r](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) r[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  const uint32_t blockAlign = static_cast<uint32_t>(channels) * bits / 8;
  put(0, tag, 2);
  put(2, channels, 2);
  put(4, rate, 4);
  put(8, rate * blockAlign, 4);  // average bytes per second
  put(12, blockAlign, 2);
  put(14, bits, 2);
  put(16, 0, 2);  // no extra bytes
  return r;
}

// Stereo frames of 32-bit floats, or of 16-bit PCM.
inline WaveFormatRecord StereoWaveFormat(uint32_t rate, bool pcm16 = false) {
  return pcm16 ? MakeWaveFormat(kTagPcm, 2, rate, 16) : MakeWaveFormat(kTagFloat, 2, rate, 32);
}

}  // namespace throngwell::host
