#include "effect/glide_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace tw {
namespace {

TEST(GlideClock, ACrossfadeHoldsFollowsItsCurveAndThenRests) {
  tGlideClock g;
  EXPECT_FALSE(g.Running());
  g.BeginCrossfade(100);
  g.Hold(20);
  EXPECT_TRUE(g.JustBegun());
  EXPECT_TRUE(g.Crossfading());
  EXPECT_EQ(g.FramesLeft(), 120);
  std::vector<float> w(120);
  g.Weights(120, w.data());
  for (int n = 0; n < 20; ++n) EXPECT_EQ(w[n], 0.0f) << n;  // the hold keeps the old sound
  for (int n = 21; n < 120; ++n) EXPECT_GE(w[n], w[n - 1]) << n;
  EXPECT_EQ(w[119], 1.0f);  // ends on the new value exactly
  EXPECT_FALSE(g.Advance(64));
  EXPECT_FLOAT_EQ(g.CurveNow(), w[63]);  // where the stretch left it
  g.RunDown(64);                         // no rest runs down during a crossfade
  EXPECT_TRUE(g.Advance(56));
  EXPECT_FALSE(g.Running());
  EXPECT_FALSE(g.MayCrossfade());  // a rest of twice the curve's 100 frames
  g.RunDown(199);
  EXPECT_FALSE(g.MayCrossfade());
  g.RunDown(1);
  EXPECT_TRUE(g.MayCrossfade());
}

TEST(GlideClock, ALightGlideLeavesNoRestAndTablesRestOnTheirOwn) {
  tGlideClock g;
  g.BeginLight(50);
  EXPECT_TRUE(g.Running());
  EXPECT_FALSE(g.Crossfading());
  g.TablesTaken(30);
  EXPECT_FALSE(g.MayTakeTables());
  g.RunDown(29);
  EXPECT_FALSE(g.MayTakeTables());
  g.RunDown(1);
  EXPECT_TRUE(g.MayTakeTables());
  EXPECT_TRUE(g.Advance(50));
  EXPECT_TRUE(g.MayCrossfade());
  g.BeginLight(0);  // glides off: nothing runs
  EXPECT_FALSE(g.Running());
  g.BeginCrossfade(40);
  g.TablesTaken(10);
  g.Stop();
  EXPECT_FALSE(g.Running());
  EXPECT_TRUE(g.MayCrossfade());
  EXPECT_TRUE(g.MayTakeTables());
}

}  // namespace
}  // namespace tw
