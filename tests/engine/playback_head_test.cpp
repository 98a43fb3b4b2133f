#include "engine/playback_head.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

// A ring whose sample i holds the value i, so every output names the ring
// samples it came from.
class PlaybackHeadTest : public ::testing::Test {
 protected:
  static constexpr int32_t kRing = 2048;
  PlaybackHeadTest() : ring_(kRing) {
    for (int32_t i = 0; i < kRing; ++i) ring_[i] = static_cast<float>(i);
  }
  void Bind(tPlaybackHead& head, bool crossfadeOn, int32_t maxCrossfade = 55) {
    head.Configure(kRing, maxCrossfade, ring_.data(), crossfadeOn, kUnisonspeedHeadName);
  }
  std::vector<float> ring_;
  tCircBuffCyclePoints points_;
};

// Consecutive cycles that continue each other are played without a
// crossfade: the output is exactly the ring, across the cycle boundary.
TEST_F(PlaybackHeadTest, ContiguousStartPlaysRingExactly) {
  tPlaybackHead head(true);
  Bind(head, true);
  points_.AddPoint(0);
  points_.AddPoint(100);
  head.StartNewestCycle(points_, kReasonInitialPrimer);
  EXPECT_STREQ(head.LastReason, "Initial primer");
  EXPECT_EQ(head.CrossfadeLength, 55);
  points_.AddPoint(200);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(head.Read(), static_cast<float>(i)) << i;
    head.StepUnison(points_);
  }
  EXPECT_STREQ(head.LastReason, "Reached end");
  EXPECT_EQ(head.CycleStart, 100);
  EXPECT_EQ(head.CycleEnd, 200);
}

// A jump to a 30-sample cycle elsewhere, MaxCrossfade 55: the crossfade is
// 30 samples; the first output is the old continuation alone, and the new
// material's weight rises by 1/30 per ring sample.
TEST_F(PlaybackHeadTest, CrossfadeOverShortCycle) {
  tPlaybackHead head(true);
  Bind(head, true);
  points_.AddPoint(0);
  points_.AddPoint(100);
  head.StartNewestCycle(points_, kReasonInitialPrimer);
  points_.AddPoint(1000);
  points_.AddPoint(1030);
  for (int i = 0; i < 100; ++i) head.StepUnison(points_);
  ASSERT_EQ(head.CycleStart, 1000);
  ASSERT_EQ(head.PreviousEnd, 100);
  EXPECT_EQ(head.CrossfadeLength, 30);
  for (int i = 0; i < 30; ++i) {
    const float g = static_cast<float>(i) / 30.0f;
    const float expected = g * (1000.0f + i) + 1e-18f + (1.0f - g) * (100.0f + i);
    EXPECT_FLOAT_EQ(head.Read(), expected) << i;
    head.StepUnison(points_);
  }
  // No newer cycle: the head replays it, crossfading again from what follows
  // its end.
  EXPECT_EQ(head.Position, 1000);
  EXPECT_EQ(head.PreviousEnd, 1030);
  EXPECT_EQ(head.Read(), 1030.0f);
}

TEST_F(PlaybackHeadTest, CrossfadesOffReadsPlainRing) {
  tPlaybackHead head(false);
  Bind(head, false);
  points_.AddPoint(500);
  points_.AddPoint(530);
  head.StartNewestCycle(points_, kReasonInitialPrimer);
  EXPECT_EQ(head.CrossfadeLength, 0);
  for (int i = 0; i < 30; ++i) {
    EXPECT_EQ(head.Read(), 500.0f + i);
    head.StepUnison(points_);
  }
}

// A cycle across the end of the ring: length end - start + ring length,
// positions wrap by the mask.
TEST_F(PlaybackHeadTest, WrappedCycle) {
  tPlaybackHead head(false);
  Bind(head, false);
  points_.AddPoint(2044);
  points_.AddPoint(4);
  head.StartNewestCycle(points_, kReasonInitialPrimer);
  EXPECT_EQ(head.CycleLength, 8);
  const float expected[] = {2044, 2045, 2046, 2047, 0, 1, 2, 3, 2044};
  for (float e : expected) {
    EXPECT_EQ(head.Read(), e);
    head.StepUnison(points_);
  }
}

// Half speed holds every ring sample for two outputs.
TEST_F(PlaybackHeadTest, HalfSpeedHoldsEachSample) {
  tPlaybackHead head(false);
  Bind(head, false);
  points_.AddPoint(10);
  points_.AddPoint(14);
  head.StartNewestCycle(points_, kReasonInitialPrimer);
  const float expected[] = {10, 10, 11, 11, 12, 12, 13, 13, 10, 10};
  for (float e : expected) {
    EXPECT_EQ(head.Read(), e);
    head.StepHalf(points_);
  }
  EXPECT_STREQ(head.LastReason, "Reached end");
}

// Double speed over a cycle of odd length 7: the first pass steps one past
// the end and loops back to start + 1 (same odd/even phase), the second pass
// ends on the end and the head moves to the newest cycle.
TEST_F(PlaybackHeadTest, DoubleSpeedOddLengthLoopsBackOnePastStart) {
  tPlaybackHead head(false);
  Bind(head, false);
  points_.AddPoint(10);
  points_.AddPoint(17);
  head.StartNewestCycle(points_, kReasonInitialPrimer);
  points_.AddPoint(24);
  const float expected[] = {10, 12, 14, 16, 11, 13, 15, 17, 19, 21, 23, 18};
  const char* reasons[] = {"Initial primer", "Initial primer", "Initial primer", "Initial primer",
                           "Initial primer", "Initial primer", "Initial primer", "Looped twice...",
                           "Looped twice...", "Looped twice...", "Looped twice...",
                           "Looped twice..."};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(head.Read(), expected[i]) << i;
    EXPECT_STREQ(head.LastReason, reasons[i]) << i;
    head.StepDouble(points_, false);
  }
}

// A muted replay reads zeros for the new material while the crossfade still
// plays the outgoing material.
TEST_F(PlaybackHeadTest, MutedReplayKeepsOutgoingCrossfade) {
  tPlaybackHead head(true);
  Bind(head, true, 4);
  points_.AddPoint(100);
  points_.AddPoint(120);
  head.StartNewestCycle(points_, kReasonInitialPrimer);
  for (int i = 0; i < 10; ++i) head.StepDouble(points_, true);  // 20 samples: loop back, muted
  ASSERT_TRUE(head.Muted);
  ASSERT_EQ(head.Position, 100);
  EXPECT_EQ(head.CrossfadeLength, 4);
  // g = 0, 0.5 (the crossfade advances by two per double step).
  EXPECT_FLOAT_EQ(head.Read(), 120.0f);
  head.StepDouble(points_, true);
  EXPECT_FLOAT_EQ(head.Read(), 0.5f * 0.0f + 1e-18f + 0.5f * 122.0f);
  head.StepDouble(points_, true);
  EXPECT_EQ(head.Read(), 0.0f);
}

// Before its first start a head is read from position 0; the half and unison
// rules do not restart at CycleEnd until it runs.
TEST_F(PlaybackHeadTest, NotRunningHeadAdvancesFromZero) {
  tPlaybackHead head(true);
  Bind(head, true);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(head.Read(), static_cast<float>(i));
    head.StepUnison(points_);
  }
  EXPECT_FALSE(head.Running);
  points_.AddPoint(0);
  points_.AddPoint(50);
  head.StartNewestCycle(points_, kReasonInitialPrimer);
  // The first cycle starts at ring index 0, where the cycle end of a reset
  // head lies: no crossfade.
  EXPECT_EQ(head.PreviousEnd, 0);
  EXPECT_GE(head.CrossfadePos, head.CrossfadeLength);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(head.Read(), static_cast<float>(i));
    head.StepUnison(points_);
  }
}

}  // namespace
}  // namespace tw
