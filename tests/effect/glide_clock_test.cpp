#include "effect/glide_clock.h"

#include <gtest/gtest.h>

#include <cmath>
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

// The curve's frames are the cosine turned once a frame from the exact one
// at the stretch's first frame, bit for bit as the plain recurrence gives
// them, 0 before the curve (a hold) and 1 from its end on; and within float
// rounding of the cosine itself.
TEST(RaisedCosine, TurnsTheCosineOnceAFrameAndHoldsItsEnds) {
  struct Case {
    int32_t K0, Total, Frames;
  };
  const Case cases[] = {{1, 662, 64},  {600, 662, 64}, {-20, 100, 120}, {-200, 100, 64},
                        {90, 100, 64}, {700, 662, 16}, {1, 1440, 512},  {5, 1, 7}};
  constexpr double kPi = 3.14159265358979323846;
  for (const Case& c : cases) {
    const double step = kPi / c.Total;
    std::vector<float> w(static_cast<size_t>(c.Frames));
    RaisedCosine(c.K0, c.Total, std::cos(step), std::sin(step), c.Frames, w.data());
    double cs = std::cos(step * c.K0), sn = std::sin(step * c.K0);
    for (int32_t n = 0; n < c.Frames; ++n) {
      const int32_t k = c.K0 + n;
      const float turned = k <= 0 ? 0.0f : (k >= c.Total ? 1.0f : static_cast<float>(0.5 - 0.5 * cs));
      EXPECT_EQ(w[static_cast<size_t>(n)], turned) << c.K0 << "/" << c.Total << " frame " << n;
      if (k > 0 && k < c.Total) {
        EXPECT_NEAR(w[static_cast<size_t>(n)], 0.5 - 0.5 * std::cos(step * k), 1e-6);
      }
      const double next = cs * std::cos(step) - sn * std::sin(step);
      sn = sn * std::cos(step) + cs * std::sin(step);
      cs = next;
    }
  }
}

}  // namespace
}  // namespace tw
