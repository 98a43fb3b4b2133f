/*
 * Colour arithmetic for the painted controls: each channel is shifted out, changed on its own and
 * put back, so no carry reaches its neighbours.
 */
#include "controls/colours.h"

#include <cstdint>

#include "platform/numeric.h"
#include "platform/random.h"

namespace tw {

TColor BlendColour(TColor a, TColor b, double low, double high, double x) noexcept {
  const double f = high == low ? 0.0 : (x - low) / (high - low);
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t ca = static_cast<int32_t>((a >> shift) & 0xFF);
    const int32_t cb = static_cast<int32_t>((b >> shift) & 0xFF);
    // Going from 0 to 255 with f = 0.3 gives 76, since 76.5 is truncated.
    const int64_t c = static_cast<int64_t>(ca) + TruncToInt((cb - ca) * f);
    out |= (static_cast<TColor>(c) & 0xFFu) << shift;
  }
  return out;
}

TColor AddNoise(TColor colour, int32_t amount) noexcept {
  TColor out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int32_t c = static_cast<int32_t>((colour >> shift) & 0xFF);
    // An amount of 4 gives moves of -2..1.
    const int32_t d = RandomInt(amount) - amount / 2;
    if (c + d >= 0 && c + d <= 255) c += d;
    out |= static_cast<TColor>(c) << shift;
  }
  return out;
}

}  // namespace tw
