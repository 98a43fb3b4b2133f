#include "engine/octaver.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(Octaver, LengthsFollowTheSampleRate) {
  struct Case {
    int32_t Rate, Ring, Crossfade, Window, Fade, MaxCycle;
  };
  const Case cases[] = {{44100, 32768, 55, 128, 441, 1176},
                        {48000, 32768, 60, 128, 480, 1280},
                        {96000, 65536, 120, 256, 960, 2560},
                        {192000, 131072, 240, 512, 1920, 5120},
                        {22050, 32768, 28, 64, 220, 588}};
  for (const Case& c : cases) {
    tOctaver o(c.Rate, true, true);
    EXPECT_EQ(o.BufferLength, c.Ring) << c.Rate;
    EXPECT_EQ(o.Mask, c.Ring - 1) << c.Rate;
    EXPECT_EQ(o.HalfHead->MaxCrossfade, c.Crossfade) << c.Rate;
    EXPECT_EQ(o.DoubleHead->MaxCrossfade, c.Crossfade) << c.Rate;
    EXPECT_EQ(o.HalfHead->BufferLength, c.Ring) << c.Rate;
    EXPECT_EQ(o.SilenceDetector.WindowLength(), c.Window) << c.Rate;
    EXPECT_EQ(o.FadeLength, c.Fade) << c.Rate;
    EXPECT_EQ(o.MaxCycle, c.MaxCycle) << c.Rate;
    EXPECT_EQ(o.HalfHead->Name, "Halfspeed playback head");
    EXPECT_EQ(o.DoubleHead->Name, "Doublespeed playback head");
  }
  // The rate an unset format reports is taken as 44100 Hz.
  tOctaver unset(0, true, true);
  EXPECT_EQ(unset.SampleRate, 44100);
  EXPECT_EQ(unset.MaxCycle, 1176);
}

// Records the ring index of every cycle point the octaver adds.
std::vector<int32_t> FeedAndCollectPoints(tOctaver& o, const std::vector<float>& input) {
  std::vector<int32_t> points;
  bool had = false;
  int32_t last = -1;
  for (float x : input) {
    o.Process(x);
    if (o.CyclePoints.HasPoint() && (!had || o.CyclePoints.CycleEnd() != last)) {
      last = o.CyclePoints.CycleEnd();
      points.push_back(last);
      had = true;
    }
  }
  return points;
}

// Input without peaks (here silence, which never counts as an onset since no
// sound came before): the first sample places a point, and from then on a
// point is forced every MaxCycle samples, so the heads never stall.
TEST(Octaver, ForcedPointsOnFeaturelessInput) {
  tOctaver o(44100, true, true);
  const std::vector<int32_t> points = FeedAndCollectPoints(o, std::vector<float>(6000, 0.0f));
  const std::vector<int32_t> expected = {0, 1176, 2352, 3528, 4704, 5880};
  EXPECT_EQ(points, expected);
  EXPECT_TRUE(o.HalfHead->Running);
  EXPECT_TRUE(o.DoubleHead->Running);
}

// A 220 Hz sine at 44100 Hz: once the pitch is known, points follow a
// countdown of round(44100 / f) samples, 200 or 201.
TEST(Octaver, PointsFollowThePitchPeriod) {
  tOctaver o(44100, true, false);
  std::vector<float> input(44100);
  for (size_t i = 0; i < input.size(); ++i) input[i] = 0.5f * std::sin(2 * std::numbers::pi * 220.0 * i / 44100);
  const std::vector<int32_t> points = FeedAndCollectPoints(o, input);
  ASSERT_GT(points.size(), 100u);
  EXPECT_TRUE(o.Period == 200 || o.Period == 201) << o.Period;
  for (size_t i = points.size() / 2; i + 1 < points.size(); ++i) {
    const int32_t d = (points[i + 1] - points[i]) & o.Mask;
    EXPECT_TRUE(d == 200 || d == 201) << "interval " << d << " at " << i;
  }
}

// Sound that stops: a point at the silence onset, the gain falls from 1 to 0
// in FadeLength samples, and the outputs go quiet.
TEST(Octaver, SilenceOnsetEndsCycleAndFadesOut) {
  tOctaver o(44100, true, true);
  for (int i = 0; i < 22050; ++i) o.Process(0.5f * std::sin(2 * std::numbers::pi * 220.0 * i / 44100));
  ASSERT_EQ(o.FadeGain, 1.0f);
  int onsetAt = -1;
  int32_t onsetPos = -1;
  for (int i = 0; i < 2000; ++i) {
    const int32_t p = o.WritePos;
    o.Process(0.0f);
    if (o.SilenceDetector.SilenceOnset) {
      ASSERT_EQ(onsetAt, -1);
      onsetAt = i;
      onsetPos = p;
      EXPECT_EQ(o.CyclePoints.CycleEnd(), onsetPos);
      EXPECT_NEAR(o.FadeGain, 1.0 - 1.0 / 441, 1e-6);
    }
    if (onsetAt >= 0) {
      const int n = i - onsetAt;
      EXPECT_NEAR(o.FadeGain, n < 440 ? 1.0 - (n + 1) / 441.0 : 0.0, 1e-5) << n;
    }
  }
  ASSERT_GT(onsetAt, 0);
  EXPECT_LT(std::fabs(o.HalfSpeedOut), 1e-6f);
  EXPECT_LT(std::fabs(o.DoubleSpeedOut), 1e-6f);
  // Sound again restores full gain at once.
  o.Process(0.5f);
  EXPECT_EQ(o.FadeGain, 1.0f);
}

// Bursts of tone that stop abruptly: each silence onset is a cycle point,
// unless it lies within 2 samples of the newest point (then it is dropped).
// The burst lengths vary so that both cases occur.
TEST(Octaver, SilenceOnsetPointUnlessTooCloseToNewest) {
  tOctaver o(44100, true, true);
  int placed = 0;
  int dropped = 0;
  for (int burst = 0; burst < 400; ++burst) {
    const int length = 3000 + 37 * burst;
    for (int i = 0; i < length + 1500; ++i) {
      const float x = i < length ? 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * i / 44100)) : 0.0f;
      const int32_t p = o.WritePos;
      const bool had = o.CyclePoints.HasPoint();
      const int32_t newest = o.CyclePoints.CycleEnd();
      o.Process(x);
      if (!o.SilenceDetector.SilenceOnset) continue;
      const int32_t distance = had ? (p - newest) & o.Mask : 1000;
      if (distance <= 2) {
        EXPECT_EQ(o.CyclePoints.CycleEnd(), newest) << "burst " << burst;
        ++dropped;
      } else {
        EXPECT_EQ(o.CyclePoints.CycleEnd(), p) << "burst " << burst;
        ++placed;
      }
    }
  }
  EXPECT_EQ(placed + dropped, 400);
  EXPECT_GT(dropped, 0);
}

// The same rate again restarts only the pitch tracking; a new rate resets.
TEST(Octaver, SetSampleRateSameRateKeepsRingsAndHeads) {
  tOctaver o(44100, true, true);
  for (int i = 0; i < 10000; ++i) o.Process(0.5f * std::sin(2 * std::numbers::pi * 220.0 * i / 44100));
  ASSERT_GT(o.Period, 0);
  const int32_t writePos = o.WritePos;
  const float sample = o.HalfRing()[100];
  ASSERT_NE(sample, 0.0f);
  o.SetSampleRate(44100);
  EXPECT_EQ(o.Period, 0);
  EXPECT_EQ(o.Countdown, -1);
  EXPECT_EQ(o.WritePos, writePos);
  EXPECT_EQ(o.HalfRing()[100], sample);
  EXPECT_TRUE(o.HalfHead->Running);

  o.SetSampleRate(96000);
  EXPECT_EQ(o.BufferLength, 65536);
  EXPECT_EQ(o.WritePos, 0);
  EXPECT_EQ(o.HalfRing()[100], 0.0f);
  EXPECT_FALSE(o.HalfHead->Running);
  EXPECT_EQ(o.HalfHead->BufferLength, 65536);
}

// A path that is off has no head and its output is never written.
TEST(Octaver, PathThatIsOffIsNotComputed) {
  tOctaver bass(44100, true, false);
  tOctaver alto(44100, false, true);
  EXPECT_EQ(bass.DoubleHead, nullptr);
  EXPECT_EQ(alto.HalfHead, nullptr);
  bass.DoubleSpeedOut = 123.0f;
  alto.HalfSpeedOut = 456.0f;
  for (int i = 0; i < 5000; ++i) {
    const float x = 0.5f * std::sin(2 * std::numbers::pi * 300.0 * i / 44100);
    bass.Process(x);
    alto.Process(x);
  }
  EXPECT_EQ(bass.DoubleSpeedOut, 123.0f);
  EXPECT_EQ(alto.HalfSpeedOut, 456.0f);
  EXPECT_NE(bass.HalfSpeedOut, 0.0f);
  EXPECT_NE(alto.DoubleSpeedOut, 0.0f);
}

}  // namespace
}  // namespace tw
