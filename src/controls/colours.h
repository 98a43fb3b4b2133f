#pragma once

#include "platform/gui/types.h"

namespace tw {

// Blends colour a towards b channel by channel: the fraction is
// (x - low) / (high - low) (0 when high = low), each channel moves by the
// truncated share of its difference and wraps modulo 256 (no clamping, so
// fractions outside 0..1 wrap around).
TColor BlendColour(TColor a, TColor b, double low, double high, double x) noexcept;

// Adds grain: red, then green, then blue move by Random(amount) - amount div 2
// (one draw each from the process-wide sequence), a channel that would leave
// 0..255 keeping its value.
TColor AddNoise(TColor colour, int32_t amount) noexcept;

}  // namespace tw
