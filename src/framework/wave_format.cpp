/*
 * Decodes a packed wave format record byte by byte, lowest byte first, so neither alignment nor
 * the machine's byte order matters.
 */
#include "framework/wave_format.h"

#include <cstring>

namespace tw {
namespace {
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
}  // namespace

WaveFormat ParseWaveFormat(const void* record) noexcept {
  WaveFormat f;
  if (record == nullptr) return f;
  const auto* p = static_cast<const uint8_t*>(record);
  const uint16_t tag = U16(p + 0);
  const uint16_t bits = U16(p + 14);
  // Tag and width must both match: tag 1 with 24 bits, or tag 3 with 64, stays sfOther.
  if (tag == 3 && bits == 32)
    f.Code = sfFloat32;
  else if (tag == 1 && bits == 16)
    f.Code = sfPcm16;
  f.Channels = U16(p + 2);
  uint32_t rate = U32(p + 4);
  std::memcpy(&f.SampleRate, &rate, sizeof rate);
  return f;
}

}  // namespace tw
