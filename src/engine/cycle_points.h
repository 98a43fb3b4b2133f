#pragma once

#include <cstdint>

namespace tw {

// The most recent cycle boundaries (ring indices where a pitch cycle begins)
// that an owner found in its input. The two newest points delimit the most
// recent complete cycle [CycleStart, CycleEnd); CycleEnd at or before
// CycleStart means the cycle runs across the end of the owner's ring.
class tCircBuffCyclePoints {
 public:
  tCircBuffCyclePoints();

  void Reset();
  void AddPoint(int32_t position);
  // At least one point since the last Reset.
  bool HasPoint() const noexcept { return Primed || next_ == 1; }
  // Samples from the newest point forward to position in a ring of ringLength.
  int32_t DistanceFromNewest(int32_t position, int32_t ringLength) const noexcept;
  // The second-newest point: start of the most recent complete cycle.
  int32_t CycleStart() const noexcept { return points_[(next_ + 2) & 3]; }
  // The newest point: end (exclusive) of the most recent complete cycle.
  int32_t CycleEnd() const noexcept { return points_[(next_ + 3) & 3]; }

  bool Primed = false;  // at least two points since the last Reset

 private:
  int32_t points_[4] = {};
  int32_t next_ = 0;
};

}  // namespace tw
