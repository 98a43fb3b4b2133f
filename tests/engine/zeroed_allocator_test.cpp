// The work buffers that are touched only as far as they are used still read
// as zeros everywhere, however dirty the memory they were given was before.

#include "engine/zeroed_allocator.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Sizes from a small heap block (reused at once when freed) to a large one
// (the system's own pages); each is filled, freed and made again.
TEST(ZeroedAllocator, BuffersReadAsZerosAfterDirtyOnesOfTheirSize) {
  for (size_t n : {size_t{3}, size_t{1000}, size_t{40000}, size_t{1} << 18}) {
    SCOPED_TRACE(n);
    for (int round = 0; round < 3; ++round) {
      tZeroedVector<float> v(n);
      ASSERT_EQ(v.size(), n);
      size_t nonZero = 0;
      for (float x : v) nonZero += x != 0.0f;
      EXPECT_EQ(nonZero, 0u) << "round " << round;
      for (float& x : v) x = 1.5f;
      tZeroedVector<int32_t> w(n / 2 + 1);
      for (int32_t& x : w) x = -1;
    }
  }
  // An element made from a value keeps it.
  tZeroedVector<double> d(4, 2.5);
  for (double x : d) EXPECT_EQ(x, 2.5);
}

}  // namespace
}  // namespace tw
