#pragma once

#include <cstdint>

namespace tw {

// Sample-format codes: 0 other, 1 32-bit IEEE float, 2 16-bit PCM.
enum : uint8_t { sfOther = 0, sfFloat32 = 1, sfPcm16 = 2 };

struct WaveFormat {
  uint8_t Code = sfOther;
  int32_t Channels = 0;
  int32_t SampleRate = 0;
};

// Reads the packed WAVEFORMATEX record by byte offset: format tag (u16 at 0),
// channels (u16 at 2), samples per second (u32 at 4, stored as it is in a
// signed 32-bit field), bits per sample (u16 at 14). A null record reads as
// all zero.
WaveFormat ParseWaveFormat(const void* record) noexcept;

}  // namespace tw
