#include "engine/silence_detector.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

// A constant 0.01 into a 128-sample window: the RMS rises as sqrt(k/128)
// times 0.01 while the window fills, then holds 0.01.
TEST(SilenceDetector, RmsRampsWhileWindowFills) {
  tRMSSilenceDetector d(128);
  struct Case {
    int K;
    double Rms;
  };
  const Case cases[] = {{1, 0.01 * std::sqrt(1.0 / 128)},
                        {32, 0.005},
                        {64, 0.01 * std::sqrt(0.5)},
                        {128, 0.01},
                        {1000, 0.01}};
  int fed = 0;
  for (const Case& c : cases) {
    while (fed < c.K) {
      d.Process(0.01f);
      ++fed;
    }
    EXPECT_NEAR(d.Rms, c.Rms, 1e-6) << "after " << c.K << " samples";
  }
  EXPECT_FALSE(d.Silent);
}

// Sound, then zeros: the onset is raised on exactly one sample, the first
// whose windowed RMS is below 0.003, which comes some samples after the sound
// ended because the window still holds the tail.
TEST(SilenceDetector, SingleOnsetAfterSound) {
  tRMSSilenceDetector d(128);
  for (int i = 0; i < 400; ++i) {
    d.Process(0.1f);
    ASSERT_FALSE(d.SilenceOnset);
  }
  int onsets = 0;
  int onsetAt = -1;
  for (int i = 0; i < 1000; ++i) {
    d.Process(0.0f);
    if (d.SilenceOnset) {
      ++onsets;
      onsetAt = i;
      EXPECT_TRUE(d.Silent);
    }
    if (onsetAt >= 0 && i > onsetAt) {
      EXPECT_TRUE(d.Silent);
    }
  }
  EXPECT_EQ(onsets, 1);
  // The mean square 0.01 * (128 - z) / 128 of z zeros in the window falls
  // below 0.003^2 only when all 128 slots hold zeros.
  EXPECT_EQ(onsetAt, 127);
}

TEST(SilenceDetector, NoOnsetBeforeAnySoundAndAfterConfigure) {
  tRMSSilenceDetector d(64);
  for (int i = 0; i < 500; ++i) {
    d.Process(0.0f);
    EXPECT_TRUE(d.Silent);
    EXPECT_FALSE(d.SilenceOnset);
  }
  for (int i = 0; i < 100; ++i) d.Process(0.5f);
  d.Configure(64);
  // The window is empty again: a loud input ramps from 0, silence after
  // configuration never raises an onset.
  EXPECT_EQ(d.Rms, 0.0f);
  for (int i = 0; i < 500; ++i) {
    d.Process(0.0f);
    EXPECT_FALSE(d.SilenceOnset);
  }
}

// A signal at exactly RMS 0.003 is not silent: the test is strictly "less
// than". A square wave of +-0.003 through a 4-sample window lands exactly on
// the threshold.
TEST(SilenceDetector, ThresholdIsStrict) {
  struct Case {
    float Amplitude;
    bool Silent;
  };
  for (const Case c : {Case{0.003f, false}, Case{0.00299f, true}, Case{0.0031f, false}}) {
    tRMSSilenceDetector d(4);
    for (int i = 0; i < 64; ++i) d.Process((i & 1) ? c.Amplitude : -c.Amplitude);
    if (c.Amplitude == 0.003f) {
      ASSERT_EQ(d.Rms, 0.003f);
    }
    EXPECT_EQ(d.Silent, c.Silent) << c.Amplitude << " rms " << d.Rms;
  }
}

TEST(SilenceDetector, WindowLengthIsClampedToTheRing) {
  struct Case {
    int Requested, Used;
  };
  for (const Case c : {Case{4096, 2048}, Case{1 << 20, 2048}, Case{0, 2}, Case{-5, 2}, Case{100, 64},
                       Case{2048, 2048}}) {
    tRMSSilenceDetector d(c.Requested);
    EXPECT_EQ(d.WindowLength(), c.Used) << c.Requested;
    for (int i = 0; i < 5000; ++i) d.Process(1.0f);
    EXPECT_NEAR(d.Rms, 1.0f, 1e-3f);
  }
}

// Minutes of loud input must not leave a residue in the running sum that
// reads as sound: silence is still detected within one window after the end.
TEST(SilenceDetector, StillDetectsSilenceAfterLongSound) {
  tRMSSilenceDetector d(128);
  for (int burst = 0; burst < 300; ++burst) {
    const int length = 3000 + 37 * burst;
    int onsetAfter = -1;
    for (int i = 0; i < length + 400; ++i) {
      d.Process(i < length ? 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 220.0 * i / 44100)) : 0.0f);
      if (d.SilenceOnset) onsetAfter = i - length;
    }
    ASSERT_GE(onsetAfter, 0) << "burst " << burst;
    ASSERT_LE(onsetAfter, 127) << "burst " << burst;
    ASSERT_LT(d.Rms, 1e-6f) << "burst " << burst;
  }
}

// A non-finite sample must not leave the level stuck once it has passed
// through the window.
TEST(SilenceDetector, RecoversAfterNonFiniteSample) {
  for (float bad : {NAN, INFINITY, 1e30f}) {
    tRMSSilenceDetector d(16);
    d.Process(bad);
    for (int i = 0; i < 40; ++i) d.Process(0.5f);
    EXPECT_NEAR(d.Rms, 0.5f, 1e-4f) << bad;
    EXPECT_FALSE(d.Silent);
  }
}

// The meter as it was first written: the running sum in single precision,
// rebuilt from the ring (in double precision, in ring order) whenever the
// write position wraps or the sum is not finite.
struct tReferenceMeter {
  explicit tReferenceMeter(int n) : Squares(size_t(n), 0.0f), N(n) {}
  std::vector<float> Squares;
  int N, Pos = 0;
  float Sum = 0.0f;
  bool HadSound = false;
  float Rms = 0.0f;
  bool Silent = false, Onset = false;
  void Rebuild() {
    double s = 0.0;
    for (float v : Squares) s += v;
    Sum = float(s);
  }
  void Process(float x) {
    const double xd = x;
    const float e = float(xd * xd * (1.0 / N) + 1e-18);
    Sum = Sum + e - Squares[size_t(Pos)];
    Squares[size_t(Pos)] = e;
    if (!std::isfinite(Sum)) Rebuild();
    Rms = Sum > 0.0f ? std::sqrt(Sum) + 1e-18f : 0.0f;
    Onset = false;
    Silent = Rms < tRMSSilenceDetector::kThreshold;
    if (!Silent) {
      HadSound = true;
    } else if (HadSound) {
      Onset = true;
      HadSound = false;
    }
    Pos = (Pos + 1) % N;
    if (Pos == 0) Rebuild();
  }
};

// Sample by sample and over stretches of every length, the meter gives the
// bits of the rebuild at each pass's end (which it adds up as the pass goes):
// loud and quiet stretches across many passes, a non-finite sample that the
// rescue rebuilds from, and a Reset that starts a pass afresh.
TEST(SilenceDetector, StretchesAndSamplesGiveTheRebuiltSumsBits) {
  constexpr int32_t kLengths[] = {1, 7, 128, 129, 500};
  tRMSSilenceDetector bySample(128), byStretch(128);
  tReferenceMeter reference(128);
  int n = 0;
  const auto input = [](int i) {
    if (i == 3000) return NAN;
    const double level = (i / 900) % 3 == 2 ? 1e-4 : 0.7;
    return float(level * std::sin(2 * std::numbers::pi * 220.0 * i / 44100) + 0.01 * std::sin(i * 1.7));
  };
  for (int round = 0; round < 12; ++round) {
    if (round == 8) {
      bySample.Reset();
      byStretch.Reset();
      reference = tReferenceMeter(128);
    }
    for (const int32_t length : kLengths) {
      std::vector<float> x(static_cast<size_t>(length));
      bool silent[500], onset[500];
      for (int32_t i = 0; i < length; ++i) x[size_t(i)] = input(n + i);
      byStretch.ProcessBlock(x.data(), length, silent, onset);
      for (int32_t i = 0; i < length; ++i, ++n) {
        SCOPED_TRACE(testing::Message() << "sample " << n);
        reference.Process(x[size_t(i)]);
        bySample.Process(x[size_t(i)]);
        ASSERT_EQ(std::isnan(bySample.Rms), std::isnan(reference.Rms));
        if (!std::isnan(reference.Rms)) {
          ASSERT_EQ(bySample.Rms, reference.Rms);
        }
        ASSERT_EQ(bySample.Silent, reference.Silent);
        ASSERT_EQ(bySample.SilenceOnset, reference.Onset);
        ASSERT_EQ(silent[i], reference.Silent);
        ASSERT_EQ(onset[i], reference.Onset);
      }
      ASSERT_EQ(std::isnan(byStretch.Rms), std::isnan(reference.Rms));
      if (!std::isnan(reference.Rms)) {
        ASSERT_EQ(byStretch.Rms, reference.Rms);
      }
    }
  }
}

}  // namespace
}  // namespace tw
