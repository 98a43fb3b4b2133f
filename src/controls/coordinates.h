#pragma once

#include <cstdint>

namespace tw {

// Positions far outside any picture are kept, but never so far that adding a
// control's offset or a text width could overflow: the controls pass every
// computed coordinate through this before drawing or placing anything.
inline constexpr int64_t kCoordinateLimit = int64_t{1} << 30;

constexpr int32_t ClampCoordinate(int64_t v) noexcept {
  return static_cast<int32_t>(v < -kCoordinateLimit ? -kCoordinateLimit
                                                    : (v > kCoordinateLimit ? kCoordinateLimit : v));
}

}  // namespace tw
