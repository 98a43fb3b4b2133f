#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tw {

// Float-to-integer conversions of values that may be NaN, infinite or out of
// range are undefined in C++; every such conversion in the code base goes
// through these. NaN gives 0; values beyond the int32 range saturate.

// Round to nearest, ties to even (under the default rounding mode). On x86
// one SSE2 conversion does it in the current rounding mode, as nearbyint
// would, without a library call on the per-sample path.
inline int32_t RoundToInt(double x) noexcept {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(x));
#else
  return static_cast<int32_t>(std::nearbyint(x));
#endif
}

// Truncate toward zero.
inline int32_t TruncToInt(double x) noexcept {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

// Round (ties to even) and clamp into lo..hi.
inline int32_t RoundClamped(double x, int32_t lo, int32_t hi) noexcept {
  int32_t r = RoundToInt(x);
  return r < lo ? lo : (r > hi ? hi : r);
}

}  // namespace tw
