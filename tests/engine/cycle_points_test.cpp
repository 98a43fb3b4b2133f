/*
 * Adds ring positions to a fresh point store and checks that the last two bound the newest cycle,
 * that a reset empties it, and that distances wrap.
 */
#include "engine/cycle_points.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(CyclePoints, PrimingAndNewestCycle) {
  tCircBuffCyclePoints p;
  EXPECT_FALSE(p.HasPoint());
  EXPECT_FALSE(p.Primed);
  const int32_t added[] = {100, 300, 520, 700, 910, 1200};
  struct Expect {
    bool Has, Primed;
    int32_t Start, End;
  };
  const Expect after[] = {{true, false, 0, 100},  {true, true, 100, 300},  {true, true, 300, 520},
                          {true, true, 520, 700}, {true, true, 700, 910},  {true, true, 910, 1200}};
  for (int i = 0; i < 6; ++i) {
    p.AddPoint(added[i]);
    EXPECT_EQ(p.HasPoint(), after[i].Has) << i;
    EXPECT_EQ(p.Primed, after[i].Primed) << i;
    EXPECT_EQ(p.CycleEnd(), after[i].End) << i;
    // One point ends a cycle but starts none, so the first row's Start of 0 is never compared.
    if (after[i].Primed) {
      EXPECT_EQ(p.CycleStart(), after[i].Start) << i;
    }
  }
  p.Reset();
  EXPECT_FALSE(p.HasPoint());
  EXPECT_FALSE(p.Primed);
}

TEST(CyclePoints, DistanceFromNewestWrapsTheRing) {
  tCircBuffCyclePoints p;
  p.AddPoint(32760);
  struct Case {
    int32_t Position, Ring, Distance;
  };
  // Position 10 lies behind 32760, so the ring length is added: 10 - 32760 + 32768 = 18; one
  // sample behind gives 32767, the longest distance.
  for (const Case c : {Case{10, 32768, 18}, Case{32760, 32768, 0}, Case{32767, 32768, 7},
                       Case{32759, 32768, 32767}, Case{10, 65536, 32786}}) {
    EXPECT_EQ(p.DistanceFromNewest(c.Position, c.Ring), c.Distance) << c.Position;
  }
}

}  // namespace
}  // namespace tw
