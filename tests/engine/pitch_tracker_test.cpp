// The Refined mode's pitch tracker on small synthetic vowels: it follows the
// fundamental, neither an octave low on a steady voice (where every period
// repeats as well after two of them) nor on a jittered one.

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pitch_tracker.h"
#include "voice_fixture.h"

namespace tw {
namespace {

constexpr int32_t kRate = 44100;

// The share of the tracker's verdicts (sampled every 10 ms after the first
// 0.1 s) that lie within 3 % of the voice's mean period.
double ShareNearPeriod(const test::tVoice& v) {
  const std::vector<float> input = test::MakeVoice(v, kRate);
  tPitchTracker tracker;
  tracker.SetSampleRate(kRate);
  const double want = kRate / v.Hz;
  int verdicts = 0, near = 0;
  for (size_t i = 0; i < input.size(); ++i) {
    tracker.Process(input[i]);
    if (i >= static_cast<size_t>(0.1 * kRate) && i % (kRate / 100) == 0) {
      ++verdicts;
      near += std::fabs(tracker.Period / want - 1.0) < 0.03;
    }
  }
  return verdicts > 0 ? static_cast<double>(near) / verdicts : 0.0;
}

TEST(PitchTracker, FollowsTheFundamentalNotTwoPeriods) {
  struct Case {
    const char* Name;
    double Hz, Jitter, F1, F2;
  };
  const Case cases[] = {
      {"330 Hz /o/, steady", 330.0, 0.0, 500.0, 900.0},
      {"330 Hz /o/, 2 % jitter", 330.0, 0.02, 500.0, 900.0},
      {"165 Hz /u/, 1 % jitter", 165.0, 0.01, 320.0, 800.0},
      {"110 Hz /a/, 1 % jitter", 110.0, 0.01, 700.0, 1200.0},
  };
  for (const Case& c : cases) {
    test::tVoice v;
    v.Hz = c.Hz;
    v.Jitter = c.Jitter;
    v.F1 = c.F1;
    v.F2 = c.F2;
    v.Seconds = 1.5;
    EXPECT_GE(ShareNearPeriod(v), 0.95) << c.Name;
  }
}

}  // namespace
}  // namespace tw
