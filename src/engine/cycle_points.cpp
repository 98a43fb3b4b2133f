/*
 * Keeps the last four cycle boundaries, each new one overwriting the oldest.
 */
#include "engine/cycle_points.h"

#include "platform/fpu.h"

namespace tw {

tCircBuffCyclePoints::tCircBuffCyclePoints() { Reset(); }

void tCircBuffCyclePoints::Reset() {
  MaskFloatingPointExceptions();
  for (int32_t& p : points_) p = 0;
  next_ = 0;
  Primed = false;
}

void tCircBuffCyclePoints::AddPoint(int32_t position) {
  // Tested before the store, so the second point primes; later wraps only set it again.
  if (next_ == 1) Primed = true;
  points_[next_] = position;
  next_ = (next_ + 1) & 3;
}

int32_t tCircBuffCyclePoints::DistanceFromNewest(int32_t position, int32_t ringLength) const noexcept {
  int32_t d = position - CycleEnd();
  // One wrap is enough while both indices lie inside the ring: 10 - 32760 + 32768 = 18.
  if (d < 0) d += ringLength;
  return d;
}

}  // namespace tw
