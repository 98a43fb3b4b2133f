#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "effect/single_clone.h"
#include "platform/random.h"

namespace tw {
namespace {

const double kLow = std::log10(1.1);
const double kHigh = std::log10(8.0);

// A clone on a ring of its own whose sample at offset d is d, so that the
// clone's read offset can be read straight off its output.
struct RampRing {
  static constexpr int32_t kLength = 32768;
  std::vector<float> ring = std::vector<float>(kLength);
  int32_t writePos = 1000;
  RampRing() {
    for (int32_t d = 0; d < kLength; ++d) ring[(writePos + d) & (kLength - 1)] = static_cast<float>(d);
  }
};

TEST(SingleClone, BuildsTheRaisedCosineTableForTheVibratoPeriod) {
  tSingleClone c(44100.0f, kLow, kHigh);
  c.VibratoRate = 0.8f;
  c.RateFactor = 1.0f;
  c.VibratoDepth = 0.5f;
  c.Recompute(true, kLow, kHigh);
  EXPECT_NEAR(c.VibratoHz.load(), 5.38f, 0.005f);
  EXPECT_EQ(c.VibTableEnd.load(), 4098);  // cycle 8198, half 4099
  EXPECT_FLOAT_EQ(c.TableEntry(0), 1e-23f);
  EXPECT_FLOAT_EQ(c.TableEntry(4099), 102.0f);  // Round(8198 * 0.5 * 0.025) = 102
  EXPECT_NEAR(c.TableEntry(2049), 51.0f, 0.1f);
  EXPECT_GE(c.TableCapacity(), 4100);
}

TEST(SingleClone, TimingDelayIsOneMillisecondPlusNinePerUnit) {
  struct Case {
    float amount;
    int32_t delay;
  };
  for (const Case& k : {Case{0.0f, 44}, Case{1.0f, 441}, Case{30.0f, 11951}}) {
    tSingleClone c(44100.0f, kLow, kHigh);
    c.TimingAmount = k.amount;
    c.Recompute(false, kLow, kHigh);
    EXPECT_EQ(c.TimingDelay.load(), k.delay) << k.amount;
  }
}

TEST(SingleClone, ARateBelowOneHertzMeans44100) {
  tSingleClone c(0.0f, kLow, kHigh);
  EXPECT_EQ(c.SampleRate.load(), 44100.0f);
  EXPECT_EQ(c.TimingDelay.load(), 266);  // the initial 0.56 units: Round(44.1 + 0.56 * 396.9)
}

TEST(SingleClone, VibratoStartsFromThePhase) {
  struct Case {
    float phase;
    int32_t pos, dir;
  };
  for (const Case& k : {Case{0.75f, 25, -1}, Case{0.25f, 25, 1}, Case{1.0f, 0, -1}}) {
    tSingleClone c(44100.0f, kLow, kHigh);
    c.Phase = k.phase;
    c.TurnPos = 100;
    c.Recompute(false, kLow, kHigh);
    EXPECT_EQ(c.VibPos.load(), k.pos) << k.phase;
    EXPECT_EQ(c.VibDir.load(), k.dir) << k.phase;
  }
}

TEST(SingleClone, ZeroDepthReadsAtTheTimingDelayOnly) {
  RampRing r;
  tSingleClone c(44100.0f, kLow, kHigh);
  c.VibratoDepth = 0.0f;
  c.TimingAmount = 1.0f;
  c.Source = r.ring.data();
  c.Recompute(false, kLow, kHigh);
  for (int i = 0; i < 1000; ++i) {
    const auto s = c.Step(r.writePos, RampRing::kLength - 1, false, 0.0f, nullptr, 0);
    ASSERT_NEAR(s.F, 441.0f, 1e-3f);
  }
}

TEST(SingleClone, VibratoSwingsTheReadOffsetBetweenTheTableEnds) {
  RampRing r;
  tSingleClone c(44100.0f, kLow, kHigh);
  c.VibratoRate = 0.8f;
  c.RateFactor = 1.0f;
  c.VibratoDepth = 0.5f;
  c.TimingAmount = 0.0f;  // 44 samples
  c.Source = r.ring.data();
  c.Recompute(false, kLow, kHigh);
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < 3 * 8198; ++i) {
    const float f = c.Step(r.writePos, RampRing::kLength - 1, false, 0.0f, nullptr, 0).F;
    lo = std::min(lo, f);
    hi = std::max(hi, f);
  }
  EXPECT_NEAR(lo, 44.0f, 0.01f);
  EXPECT_NEAR(hi, 44.0f + 102.0f * (0.5f - std::cos(3.14159265f * 4098 / 4099) / 2), 0.01f);
}

TEST(SingleClone, DynamicsSwingLinearlyBetweenTheirBounds) {
  tSingleClone c(44100.0f, kLow, kHigh);
  c.DynamicsRate = 1.0f;  // the shortest swing: 0.1 s times the rate factor
  c.Recompute(true, kLow, kHigh);
  float lo = 10.0f, hi = -10.0f;
  for (int i = 0; i < 44100; ++i) {
    const float e = c.Step(0, 32767, true, 0.25f, nullptr, 0).E;
    lo = std::min(lo, e);
    hi = std::max(hi, e);
  }
  EXPECT_NEAR(lo, 0.7525f, 1e-5f);
  EXPECT_NEAR(hi, 1.0875f, 1e-5f);
}

TEST(SingleClone, BusyCloneIsSilentWhileItsDynamicsRunOn) {
  RampRing r;
  tSingleClone c(44100.0f, kLow, kHigh);
  c.Source = r.ring.data();
  c.Recompute(true, kLow, kHigh);
  c.Busy = true;
  const int32_t posBefore = c.VibPos.load();
  const int32_t dynBefore = c.DynPos.load();
  const auto s = c.Step(r.writePos, RampRing::kLength - 1, true, 0.25f, nullptr, 0);
  EXPECT_EQ(s.F, 0.0f);
  EXPECT_EQ(c.VibPos.load(), posBefore);
  EXPECT_NE(c.DynPos.load(), dynBefore);
}

TEST(SingleClone, RandomModeDrawsScaleBeforeOwnerAtEachStartTurn) {
  RampRing r;
  std::vector<std::unique_ptr<tSingleClone>> owned;
  std::vector<tSingleClone*> clones;
  for (int i = 0; i < 32; ++i) {
    owned.push_back(std::make_unique<tSingleClone>(44100.0f, kLow, kHigh));
    clones.push_back(owned.back().get());
  }
  tSingleClone& c = *clones[3];
  c.VibratoRandom = true;
  c.Source = r.ring.data();
  c.Recompute(false, kLow, kHigh);  // random mode starts at index 0 going forwards
  c.VibPos = 1;
  c.VibDir = -1;                    // the next step turns at the start
  SetRandomState(777);
  const uint32_t s1 = NextRandomState(777);
  const uint32_t s2 = NextRandomState(s1);
  c.Step(r.writePos, RampRing::kLength - 1, false, 0.0f, clones.data(), 3);
  EXPECT_FLOAT_EQ(c.RandomScale.load(), static_cast<float>(s1 / 4294967296.0 + 0.5));
  const int32_t owner = static_cast<int32_t>((static_cast<uint64_t>(s2) * 32) >> 32);
  EXPECT_EQ(c.TableOwner.load(), owner);
  EXPECT_EQ(c.TurnPos.load(), clones[owner]->VibTableEnd.load());
}

TEST(SingleClone, TablesGrowButNeverShrink) {
  tSingleClone c(44100.0f, kLow, kHigh);
  c.VibratoRate = 0.0f;  // slowest: longest table
  c.Recompute(false, kLow, kHigh);
  const int32_t big = c.TableCapacity();
  c.VibratoRate = 1.0f;
  c.Recompute(false, kLow, kHigh);
  EXPECT_EQ(c.TableCapacity(), big);
  EXPECT_LT(c.VibTableEnd.load() + 1, big);
}

TEST(SingleClone, NonsenseSettingsStayInsideTheTableAndTheRing) {
  RampRing r;
  const float nonsense[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f};
  for (float v : nonsense) {
    tSingleClone c(44100.0f, kLow, kHigh);
    c.VibratoRate = v;
    c.VibratoDepth = v;
    c.RateFactor = v;
    c.TimingAmount = v;
    c.DynamicsRate = v;
    c.Phase = v;
    c.Source = r.ring.data();
    c.Recompute(true, kLow, kHigh);
    EXPECT_LE(c.TableCapacity(), (1 << 18) * 5 / 4 + 1) << v;
    for (int i = 0; i < 2000; ++i) {
      const float f = c.Step(r.writePos, RampRing::kLength - 1, true, v, nullptr, 0).F;
      ASSERT_TRUE(std::isfinite(f)) << v;
    }
  }
}

}  // namespace
}  // namespace tw
