#include "analysis/detectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tw {
namespace {

// ---------------------------------------------------------------------------
// tExtremeDetector

std::vector<float> Polarities(tExtremeDetector& d, const std::vector<float>& in) {
  std::vector<float> out;
  for (float x : in) out.push_back(d.Process(x));
  return out;
}

TEST(ExtremeDetectorTest, WorkedSequences) {
  struct Case {
    const char* What;
    std::vector<float> In, Polarity;
  };
  const Case cases[] = {
      {"thresholds decay per candidate",
       {0, 1, 0, -1, 0, 0.5f, 0, -0.5f, 0, 0.5f, 0},
       {0, 0, 1, 1, -1, -1, -1, -1, -1, -1, 1}},
      {"plateau is no maximum", {0, 1, 1, 0}, {0, 0, 0, 0}},
      {"negative plateau is no minimum", {0, -1, -1, 0}, {0, 0, 0, 0}},
      // The 3 at the start is a maximum against the initial 0; the positive
      // local minimum 1 is then no candidate.
      {"positive minimum is no candidate", {3, 1, 3, 1, 3}, {0, 1, 1, 1, 1}},
      {"negative maximum is no candidate", {-3, -1, -3, -1, -3}, {0, -1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    tExtremeDetector d(false, 0.65f);
    EXPECT_EQ(Polarities(d, c.In), c.Polarity) << c.What;
  }
}

TEST(ExtremeDetectorTest, ThresholdsAndResetState) {
  tExtremeDetector d(false, 0.65f);
  Polarities(d, {0, 1, 0, -1, 0, 0.5f, 0});
  // The 0.5 maximum was rejected: the threshold decayed from 1 to 0.65.
  EXPECT_FLOAT_EQ(d.MaxThreshold, 0.65f);
  EXPECT_FLOAT_EQ(d.MinThreshold, -1.0f);
  EXPECT_EQ(d.LastMax, 1.0f);
  EXPECT_EQ(d.LastMin, -1.0f);

  d.Reset();
  EXPECT_TRUE(d.Prev == 0 && d.PrevPrev == 0 && d.Polarity == 0 && d.LastMax == 0 &&
              d.LastMin == 0 && d.MaxThreshold == 0 && d.MinThreshold == 0);
  EXPECT_FALSE(d.Relative);
  EXPECT_EQ(d.Decay, 0.65f);
}

TEST(ExtremeDetectorTest, RelativeHeightsMeasureFromTheOppositeExtreme) {
  tExtremeDetector d(true, 0.5f);
  Polarities(d, {0, 1, 0, -1, 0});
  EXPECT_EQ(d.MaxThreshold, 1.0f);    // 1 - LastMin (0)
  EXPECT_EQ(d.MinThreshold, -2.0f);   // -1 - LastMax (1)
  // A maximum of 0.2 stands 1.2 above the last minimum: accepted against the
  // decayed threshold 0.5, though it would fail in absolute terms.
  EXPECT_EQ(Polarities(d, {0.2f, 0}).back(), 1.0f);
}

// ---------------------------------------------------------------------------
// tCrossingDetector

// Square wave: `low` samples of -1, then `high` samples of +1, repeated.
struct Square {
  int Low, High;
  float operator()(int n) const { return (n % (Low + High)) < Low ? -1.0f : 1.0f; }
};

struct Estimate {
  int Sample;
  float Hz;
};

std::vector<Estimate> Estimates(tCrossingDetector& d, const Square& s, int samples) {
  std::vector<Estimate> out;
  for (int n = 0; n < samples; ++n)
    if (d.Process(s(n))) out.push_back({n, d.Frequency});
  return out;
}

TEST(CrossingDetectorTest, SquareWaveTimedFromReset) {
  tCrossingDetector d(44100, 0);
  const auto e = Estimates(d, Square{50, 50}, 1000);
  ASSERT_EQ(e.size(), 19u);  // crossings at 50, 100, ..., 950
  EXPECT_EQ(e[0].Sample, 50);
  EXPECT_FLOAT_EQ(e[0].Hz, 44100.0f / 51);  // about 864.7 Hz
  EXPECT_EQ(e[1].Sample, 100);
  EXPECT_FLOAT_EQ(e[1].Hz, 44100.0f / 101);  // about 436.6 Hz
  for (size_t i = 2; i < e.size(); ++i) {
    EXPECT_EQ(e[i].Sample, 50 * int(i + 1));
    EXPECT_EQ(e[i].Hz, 441.0f);
  }

  // Reset restarts the timing: the same first estimates come again.
  d.Reset();
  const auto again = Estimates(d, Square{50, 50}, 200);
  ASSERT_GE(again.size(), 2u);
  EXPECT_FLOAT_EQ(again[0].Hz, 44100.0f / 51);
  EXPECT_FLOAT_EQ(again[1].Hz, 44100.0f / 101);
}

TEST(CrossingDetectorTest, FortyHertzBoundary) {
  struct Case {
    int32_t Rate;
    int Period;
    bool Accepted;
  };
  const Case cases[] = {
      {44100, 1102, true},   // 40.018 Hz
      {44100, 1103, false},  // 39.98 Hz
      {40000, 1000, false},  // exactly 40 Hz
      {40000, 999, true},
      {0, 100, false},       // rate 0: every estimate is 0 Hz
  };
  for (const auto& c : cases) {
    tCrossingDetector d(c.Rate, 0);
    const Square s{c.Period / 2, c.Period - c.Period / 2};
    // Skip the two crossings timed from the reset; every later one measures
    // a full period.
    int later = 0;
    for (const auto& e : Estimates(d, s, 10 * c.Period))
      if (e.Sample >= c.Period) {
        ++later;
        EXPECT_FLOAT_EQ(e.Hz, float(double(c.Rate) / c.Period));
      }
    EXPECT_EQ(later > 0, c.Accepted) << c.Rate << " / " << c.Period;
  }
}

TEST(CrossingDetectorTest, ZeroSamplesCompleteButNeverArmACrossing) {
  struct Case {
    std::vector<float> In;
    std::vector<bool> Accepted;
  };
  const Case cases[] = {
      {{-1, 0, 1}, {false, true, false}},       // one rising crossing, at the 0
      {{1, 0, -1}, {false, true, false}},       // one falling crossing, at the 0
      {{0, 1, 0, 1}, {false, false, true, false}},
      {{0, -1, 0, -1, 0}, {false, false, true, false, true}},
  };
  for (const auto& c : cases) {
    tCrossingDetector d(44100, 0);
    std::vector<bool> got;
    for (float x : c.In) got.push_back(d.Process(x));
    EXPECT_EQ(got, c.Accepted);
  }
}

TEST(CrossingDetectorTest, MedianSmoothsAcceptedEstimates) {
  // Half periods that vary, so that the raw estimates differ; the smoothed
  // Frequency equals each raw estimate until the median settles, then the
  // (upper) median of the last five.
  tCrossingDetector raw(44100, 0), smooth(44100, 5);
  ASSERT_TRUE(smooth.HasMedian);
  EXPECT_FALSE(raw.HasMedian);
  const int halves[] = {60, 40, 90, 70, 30, 110, 50, 80, 45, 100, 65, 35, 120, 55, 75, 85};
  std::vector<float> estimates;
  bool sawSettled = false;
  float x = -1.0f;
  for (int rep = 0; rep < 3; ++rep)
    for (int h : halves) {
      for (int i = 0; i < h; ++i) {
        const bool settled = smooth.Median->Settled;
        const bool a = raw.Process(x);
        ASSERT_EQ(smooth.Process(x), a);
        if (!a) continue;
        estimates.push_back(raw.Frequency);
        if (!settled) {
          EXPECT_EQ(smooth.Frequency, raw.Frequency);
        } else {
          sawSettled = true;
          std::vector<float> last(estimates.end() - 5, estimates.end());
          std::sort(last.begin(), last.end());
          EXPECT_EQ(smooth.Frequency, last[2]);
        }
      }
      x = -x;
    }
  EXPECT_TRUE(sawSettled);

  // A reset clears the detector's own state but not the median.
  smooth.Reset();
  EXPECT_EQ(smooth.Frequency, 0.0f);
  EXPECT_EQ(smooth.UpCount, 0);
  EXPECT_TRUE(smooth.Median->Settled);
}

// ---------------------------------------------------------------------------
// tExtremeKeeper and the octaver's chain

TEST(ExtremeKeeperTest, BandLimitsThroughHighPassAndTwoLowPasses) {
  tExtremeKeeper k(44100);
  EXPECT_EQ(k.HighPass.FilterType, ftHighPass);
  EXPECT_EQ(k.HighPass.Frequency, 54.0f);
  EXPECT_EQ(k.HighPass.Q, 0.5f);
  EXPECT_EQ(k.LowPass1.FilterType, ftLowPass);
  EXPECT_EQ(k.LowPass1.Frequency, 300.0f);
  EXPECT_EQ(k.LowPass2.Frequency, 300.0f);
  EXPECT_EQ(k.LowPass2.Q, 0.5f);
  EXPECT_EQ(k.Detector.Decay, 0.65f);
  EXPECT_FALSE(k.Detector.Relative);

  // Filtered is the input plus the 1e-18 guard through the three filters.
  tFilter hp, lp1, lp2;
  hp.SetParams(44100, ftHighPass, 54, 0.5f, 0);
  lp1.SetParams(44100, ftLowPass, 300, 0.5f, 0);
  lp2.SetParams(44100, ftLowPass, 300, 0.5f, 0);
  for (int n = 0; n < 500; ++n) {
    const float x = float(std::sin(n * 0.05) + 0.3 * std::sin(n * 0.9));
    k.Process(x);
    ASSERT_EQ(k.Filtered, lp2.Process(lp1.Process(hp.Process(float(double(x) + 1e-18)))));
  }

  // Refresh clears nothing: histories and detector state carry on.
  const tExtremeKeeper before = k;
  k.Refresh();
  EXPECT_EQ(k.HighPass.Y1, before.HighPass.Y1);
  EXPECT_EQ(k.LowPass2.X2, before.LowPass2.X2);
  EXPECT_EQ(k.Detector.Polarity, before.Detector.Polarity);
  EXPECT_EQ(k.Detector.MaxThreshold, before.Detector.MaxThreshold);
  EXPECT_EQ(k.LowPass1.B0, before.LowPass1.B0);

  // A new rate redesigns in place, still keeping the state.
  k.SetSampleRate(96000);
  EXPECT_EQ(k.SampleRate, 96000);
  EXPECT_EQ(k.HighPass.SampleRate, 96000);
  EXPECT_NE(k.LowPass1.B0, before.LowPass1.B0);
  EXPECT_EQ(k.LowPass1.Y1, before.LowPass1.Y1);
}

// The stretch paths against Process, bit for bit: every stretch length the
// lanes treat apart (too short for their lag, the lag's edges, whole engine
// chunks), one keeper alone, two and three side by side, each with or
// without its owner's filter, over stretches that follow each other (the
// state each leaves is the next one's start).
TEST(ExtremeKeeperTest, StretchesGiveTheBitsOfProcess) {
  constexpr int32_t kLengths[] = {1, 2, 3, 4, 5, 127, 128, 300};
  const auto input = [](int k, int n) {
    return float((0.6 - 0.2 * k) * std::sin(n * (0.031 + 0.01 * k)) + 0.25 * std::sin(n * 0.47 + k));
  };
  struct Case {
    int Keepers;
    bool Also[3];
  };
  const Case cases[] = {{1, {false}},
                        {1, {true}},
                        {2, {false, false}},
                        {2, {false, true}},
                        {2, {true, true}},
                        {3, {false, false, false}},
                        {3, {true, false, true}},
                        {3, {true, true, true}}};
  for (const Case& c : cases) {
    std::vector<tExtremeKeeper> byStretch(3, tExtremeKeeper(44100)), bySample(3, tExtremeKeeper(44100));
    std::vector<tFilter> also(3), alsoBySample(3);
    for (int k = 0; k < 3; ++k) {
      also[size_t(k)].SetParams(44100, ftLowPass, 3000.0f * float(k + 1), 1.0f, 0.0f);
      alsoBySample[size_t(k)].SetParams(44100, ftLowPass, 3000.0f * float(k + 1), 1.0f, 0.0f);
    }
    int n = 0;
    for (int round = 0; round < 3; ++round) {
      for (const int32_t length : kLengths) {
        const auto size = static_cast<size_t>(length);
        std::vector<std::vector<float>> in(3, std::vector<float>(size)), pol = in, alsoOut = in;
        tExtremeKeeper::tStretch stretch[3];
        for (int k = 0; k < 3; ++k) {
          const auto kk = size_t(k);
          for (int32_t i = 0; i < length; ++i) in[kk][size_t(i)] = input(k, n + i);
          stretch[k] = {&byStretch[kk], in[kk].data(), pol[kk].data(), c.Also[k] ? &also[kk] : nullptr,
                        alsoOut[kk].data()};
        }
        if (c.Keepers == 1) {
          byStretch[0].ProcessBlock(in[0].data(), pol[0].data(), length, stretch[0].Also, alsoOut[0].data());
        } else if (c.Keepers == 2) {
          tExtremeKeeper::ProcessBlockPair(byStretch[0], in[0].data(), pol[0].data(), stretch[0].Also,
                                           alsoOut[0].data(), byStretch[1], in[1].data(), pol[1].data(),
                                           stretch[1].Also, alsoOut[1].data(), length);
        } else {
          tExtremeKeeper::ProcessBlockTriple(stretch[0], stretch[1], stretch[2], length);
        }
        for (int k = 0; k < c.Keepers; ++k) {
          const auto kk = size_t(k);
          for (int32_t i = 0; i < length; ++i) {
            const auto at = size_t(i);
            SCOPED_TRACE(testing::Message() << c.Keepers << " keepers, keeper " << k << ", length " << length
                                            << ", sample " << i << " of round " << round);
            if (c.Also[k]) {
              ASSERT_EQ(alsoOut[kk][at], alsoBySample[kk].Process(in[kk][at]));
            }
            ASSERT_EQ(pol[kk][at], bySample[kk].Process(in[kk][at]));
          }
          const tExtremeKeeper& got = byStretch[kk];
          const tExtremeKeeper& want = bySample[kk];
          ASSERT_EQ(got.Filtered, want.Filtered);
          for (const auto f : {&tExtremeKeeper::HighPass, &tExtremeKeeper::LowPass1, &tExtremeKeeper::LowPass2}) {
            ASSERT_EQ((got.*f).Y1, (want.*f).Y1);
            ASSERT_EQ((got.*f).Y2, (want.*f).Y2);
            ASSERT_EQ((got.*f).X1, (want.*f).X1);
            ASSERT_EQ((got.*f).X2, (want.*f).X2);
          }
          if (c.Also[k]) {
            ASSERT_EQ(also[kk].Y1, alsoBySample[kk].Y1);
            ASSERT_EQ(also[kk].X1, alsoBySample[kk].X1);
          }
          ASSERT_EQ(got.Detector.MaxThreshold, want.Detector.MaxThreshold);
          ASSERT_EQ(got.Detector.MinThreshold, want.Detector.MinThreshold);
          ASSERT_EQ(got.Detector.Polarity, want.Detector.Polarity);
        }
        n += length;
      }
    }
  }
}

TEST(ExtremeKeeperTest, OctaverChainSettlesOnA200HzSine) {
  constexpr int kRate = 44100;
  tExtremeKeeper keeper(kRate);
  tCrossingDetector crossing(kRate, 5);
  float prevPolarity = 0;
  int lastFlip = -1, flips = 0, estimates = 0;
  for (int n = 0; n < kRate / 2; ++n) {
    const float x = float(0.5 * std::sin(2 * std::numbers::pi * 200 * n / kRate));
    const float polarity = keeper.Process(x);
    const bool estimate = crossing.Process(polarity);
    if (polarity != prevPolarity) {
      ++flips;
      // After the first flip (from 0 to -1), flips come every half cycle,
      // and each one brings an accepted estimate.
      if (flips > 2) {
        EXPECT_NEAR(n - lastFlip, 110, 5) << n;
      }
      if (flips > 1) {
        EXPECT_TRUE(estimate) << n;
      }
      lastFlip = n;
    } else {
      EXPECT_FALSE(estimate) << n;
    }
    if (estimate && ++estimates >= 6) {
      EXPECT_TRUE(crossing.Frequency == float(44100.0 / 220) ||
                  crossing.Frequency == float(44100.0 / 221))
          << "estimate " << estimates << ": " << crossing.Frequency;
    }
    prevPolarity = polarity;
  }
  EXPECT_GT(estimates, 150);
}

// ---------------------------------------------------------------------------
// tZCrossingList

TEST(ZCrossingListTest, LargestMagnitudeWinsTiesGoToLowestSlot) {
  tZCrossingList list;
  EXPECT_EQ(list.Head, -1);
  EXPECT_EQ(list.PositionOfLargest(), -1);

  list.Add(100, -3.0f);
  list.Add(200, 5.0f);
  list.Add(300, -4.0f);
  EXPECT_EQ(list.PositionOfLargest(), 200);

  // All areas 0: slot 0 wins.
  list.Clear();
  for (int i = 0; i < 4; ++i) list.Add(10 + i, 0.0f);
  EXPECT_EQ(list.PositionOfLargest(), 10);

  // Seventeen equal records: the seventeenth overwrote slot 0 and wins the
  // tie against the older record in slot 1.
  list.Clear();
  for (int i = 0; i < 17; ++i) list.Add(1000 + i, -2.0f);
  EXPECT_EQ(list.Head, 0);
  EXPECT_EQ(list.Positions[0], 1016);
  EXPECT_EQ(list.Positions[1], 1001);
  EXPECT_EQ(list.PositionOfLargest(), 1016);

  list.Clear();
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(list.Positions[i], -1);
    EXPECT_EQ(list.Areas[i], 0.0f);
  }
}

// ---------------------------------------------------------------------------
// tZeroCrossingAnalyser

struct Record {
  int WrittenAt, Position;
  float Area;
};

// Feeds `samples` of a sine (amplitude 1, `hz`, starting at phase 0) at
// positions n, returning the records as they are written.
std::vector<Record> SineRecords(tZeroCrossingAnalyser& z, double hz, int samples,
                                std::vector<int>* rawRises = nullptr) {
  std::vector<Record> out;
  int head = z.Crossings.Head;
  float prev = 0;
  for (int n = 0; n < samples; ++n) {
    const float x = float(std::sin(2 * std::numbers::pi * hz * n / 44100.0));
    if (rawRises && x > 0 && prev <= 0) rawRises->push_back(n);
    prev = x;
    z.Process(n, x);
    if (z.Crossings.Head != head) {
      head = z.Crossings.Head;
      out.push_back({n, z.Crossings.Positions[head], z.Crossings.Areas[head]});
    }
  }
  return out;
}

TEST(ZeroCrossingAnalyserTest, UndesignedFilterRecordsNothing) {
  tZeroCrossingAnalyser z;
  EXPECT_TRUE(SineRecords(z, 200, 4410).empty());
  EXPECT_EQ(z.LargestUpCrossing(), -1);
  EXPECT_FLOAT_EQ(z.Filtered, -1e-20f);
}

TEST(ZeroCrossingAnalyserTest, Sine200HzGivesOneRecordPerCycle) {
  tZeroCrossingAnalyser z;
  z.SetSampleRate(44100);
  std::vector<int> rises;
  const auto records = SineRecords(z, 200, 4410, &rises);  // 20 cycles
  // The first sample after phase 0 starts both signals at once (area ~0);
  // every later cycle gives exactly one record for the raw rise before it.
  ASSERT_EQ(records.size(), rises.size());
  ASSERT_EQ(records.size(), 20u);
  EXPECT_EQ(records[0].Position, 1);
  EXPECT_NEAR(records[0].Area, 0.0f, 1e-19);
  for (size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].Position, rises[i]);
    EXPECT_NEAR(records[i].WrittenAt - rises[i], 25, 2);
    EXPECT_NEAR(records[i].Area, -56.2f, 0.15f) << i;
  }
  // Sixteen records survive; the largest trough is one of them.
  EXPECT_EQ(z.Crossings.Head, (20 - 1) & 15);
  const int32_t best = z.LargestUpCrossing();
  EXPECT_NE(std::find(rises.begin() + 4, rises.end(), best), rises.end());
}

TEST(ZeroCrossingAnalyserTest, FirstPositiveSampleAfterResetIsRecordedAtOnce) {
  tZeroCrossingAnalyser z;
  z.SetSampleRate(44100);
  z.Process(77, 1.0f);
  EXPECT_EQ(z.Crossings.Head, 0);
  EXPECT_EQ(z.Crossings.Positions[0], 77);
  EXPECT_EQ(z.Crossings.Areas[0], 0.0f);
  EXPECT_EQ(z.LargestUpCrossing(), 77);
}

TEST(ZeroCrossingAnalyserTest, RawRiseIsTheFirstSampleAboveZero) {
  tZeroCrossingAnalyser z;
  z.SetSampleRate(44100);
  const float in[] = {-1, 0, 2};
  for (int i = 0; i < 3; ++i) z.Process(i, in[i]);
  EXPECT_EQ(z.LastRisePos, 2);
  EXPECT_EQ(z.LastFallPos, 0);
}

TEST(ZeroCrossingAnalyserTest, AreaRunsOnAcrossLobesUntilARawFallIsSeen) {
  // Pulses of +1 separated by silence: the low-passed signal dips just below
  // zero (the -1e-20 guard) without any raw falling crossing, so the area is
  // not restarted there and the next record carries the sum of everything
  // since the previous record. A raw negative sample instead restarts it at
  // the next fall of the low-passed signal.
  struct Case { float Gap; bool RunsOn; };
  for (const Case c : {Case{0.0f, true}, Case{-1e-3f, false}}) {
    tZeroCrossingAnalyser z;
    z.SetSampleRate(44100);
    tFilter reference;
    reference.SetParams(44100, ftLowPass, 1000, 0.25f, 0);
    float sum = 0;
    for (int n = 0; n < 2000; ++n) {
      const float x = n < 20 ? 1.0f : c.Gap;
      z.Process(n, x);
      sum += reference.Process(x);
    }
    ASSERT_EQ(z.Crossings.Head, 0);
    z.Process(2000, 1.0f);
    ASSERT_EQ(z.Crossings.Head, 1);
    EXPECT_EQ(z.Crossings.Positions[1], 2000);
    if (c.RunsOn) {
      EXPECT_FLOAT_EQ(z.Crossings.Areas[1], sum);
      EXPECT_GT(z.Crossings.Areas[1], 19.0f);
    } else {
      EXPECT_LT(z.Crossings.Areas[1], 0.0f);
      EXPECT_GT(z.Crossings.Areas[1], -2.0f);
    }
  }
}

TEST(ZeroCrossingAnalyserTest, RestartAndReset) {
  tZeroCrossingAnalyser z;
  z.SetSampleRate(44100);
  SineRecords(z, 200, 1000);
  ASSERT_GE(z.LastRisePos, 0);
  const tZeroCrossingAnalyser before = z;

  // Restart(false) empties the list only.
  z.Restart(false);
  EXPECT_EQ(z.LargestUpCrossing(), -1);
  EXPECT_EQ(z.Crossings.Head, -1);
  EXPECT_EQ(z.LastRisePos, before.LastRisePos);
  EXPECT_EQ(z.LastFallPos, before.LastFallPos);
  EXPECT_EQ(z.Area, before.Area);
  EXPECT_EQ(z.PrevInput, before.PrevInput);

  // Restart(true) also forgets the running state, but not the filter.
  z.Restart(true);
  EXPECT_EQ(z.LastRisePos, -1);
  EXPECT_EQ(z.LastFallPos, -1);
  EXPECT_EQ(z.Area, 0.0f);
  EXPECT_EQ(z.PrevFiltered, 0.0f);
  EXPECT_EQ(z.PrevInput, 0.0f);
  EXPECT_EQ(z.Filtered, before.Filtered);
  EXPECT_EQ(z.LowPass.Y1, before.LowPass.Y1);

  // Reset also clears the filter history; Filtered stays as it was.
  z.Reset();
  EXPECT_EQ(z.LowPass.Y1, 0.0f);
  EXPECT_EQ(z.LowPass.X1, 0.0f);
  EXPECT_EQ(z.Filtered, before.Filtered);
  EXPECT_EQ(z.LowPass.B0, before.LowPass.B0);  // still designed
}

TEST(ZeroCrossingAnalyserTest, RiseRightAfterRestartUsesTheEarlierRawCrossing) {
  // Stop just after the raw rise of the second cycle, before the low-pass
  // follows; a boundary there must not lose that crossing.
  tZeroCrossingAnalyser z;
  z.SetSampleRate(44100);
  std::vector<int> rises;
  const auto records = SineRecords(z, 200, 230, &rises);
  ASSERT_EQ(rises.size(), 2u);
  ASSERT_EQ(records.size(), 1u);  // only the start-up record so far
  z.Restart(false);
  std::vector<Record> after;
  for (int n = 230; n < 300 && after.empty(); ++n) {
    z.Process(n, float(std::sin(2 * std::numbers::pi * 200 * n / 44100.0)));
    if (z.Crossings.Head >= 0) after.push_back({n, z.Crossings.Positions[0], z.Crossings.Areas[0]});
  }
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].Position, rises[1]);
  EXPECT_NEAR(after[0].Area, -56.2f, 0.15f);
}

}  // namespace
}  // namespace tw
