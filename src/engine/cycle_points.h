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
  bool HasPoint() const noexcept { return Primed || Next == 1; }
  // Samples from the newest point forward to position in a ring of ringLength.
  int32_t DistanceFromNewest(int32_t position, int32_t ringLength) const noexcept;
  // The second-newest point: start of the most recent complete cycle.
  int32_t CycleStart() const noexcept { return Points[(Next + 2) & 3]; }
  // The newest point: end (exclusive) of the most recent complete cycle.
  int32_t CycleEnd() const noexcept { return Points[(Next + 3) & 3]; }

  bool Primed = false;  // at least two points since the last Reset

 private:
  int32_t Points[4] = {};
  int32_t Next = 0;
};

}  // namespace tw
