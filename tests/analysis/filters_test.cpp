#include "analysis/filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/test_random.h"

namespace tw {
namespace {

// Magnitude of the designed transfer function at `hz`, from the stored
// float32 coefficients.
double Magnitude(const tFilter& f, double hz, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
  const std::complex<double> z2 = z1 * z1;
  const auto num = double(f.B0) + double(f.B1) * z1 + double(f.B2) * z2;
  const auto den = 1.0 + double(f.A1) * z1 + double(f.A2) * z2;
  return std::abs(num / den);
}

// Largest pole radius of the stored feedback coefficients.
double PoleRadius(const tFilter& f) {
  const std::complex<double> d = std::sqrt(std::complex<double>(double(f.A1) * f.A1 - 4.0 * f.A2));
  return std::max(std::abs((-double(f.A1) + d) / 2.0), std::abs((-double(f.A1) - d) / 2.0));
}

double Db(double db) { return std::pow(10.0, db / 20.0); }

// ---------------------------------------------------------------------------
// tFilter

TEST(FilterTest, UndesignedFilterOutputsMinusOffsetForAnyInput) {
  tFilter f;
  EXPECT_EQ(f.SampleRate, 44100);
  EXPECT_EQ(f.FilterType, ftGain);
  for (float x : {0.0f, 1.0f, -7.5f, 1e6f}) EXPECT_FLOAT_EQ(f.Process(x), -1e-20f) << x;

  // These arguments equal the initial stored values: nothing is designed.
  f.SetParams(44100, ftGain, 0, 0, 0);
  EXPECT_EQ(f.B0, 0.0f);
  EXPECT_FLOAT_EQ(f.Process(3.0f), -1e-20f);
}

TEST(FilterTest, LowPass1000HzFromRestAndAtDc) {
  tFilter f;
  f.SetParams(44100, ftLowPass, 1000, 0.25f, 0);

  // Fed zeros from rest, only the -1e-20 offset drives the recursion.
  const double expected[] = {-1e-20, -2.54e-20, -4.36e-20};
  for (double e : expected) EXPECT_NEAR(f.Process(0), e, 0.005e-20);
  float y = 0;
  for (int i = 0; i < 5000; ++i) y = f.Process(0);
  EXPECT_NEAR(y, -1e-20 / (1.0 + f.A1 + f.A2), 1e-24);
  EXPECT_GT(y, -6.5e-19);  // about -6.3e-19
  EXPECT_LT(y, -6.1e-19);

  // Unity gain at DC, up to the rounding of the float32 coefficients.
  f.Reset();
  for (int i = 0; i < 5000; ++i) y = f.Process(1.0f);
  EXPECT_NEAR(y, 1.0, 1e-5);
}

TEST(FilterTest, UnchangedValuesKeepEverythingAndRateChangeRedesigns) {
  tFilter f;
  f.SetParams(44100, ftHighPass, 54, 0.5f, 0);
  for (float x : {0.3f, -0.2f, 0.9f}) f.Process(x);
  const tFilter before = f;

  f.SetParams(44100, ftHighPass, 54, 0.5f, 0);
  EXPECT_EQ(f.X1, before.X1);
  EXPECT_EQ(f.X2, before.X2);
  EXPECT_EQ(f.Y1, before.Y1);
  EXPECT_EQ(f.Y2, before.Y2);
  EXPECT_EQ(f.B0, before.B0);
  EXPECT_EQ(f.A1, before.A1);

  // Only the rate changes: new coefficients, same history.
  f.SetParams(48000, ftHighPass, 54, 0.5f, 0);
  EXPECT_NE(f.B0, before.B0);
  EXPECT_NE(f.A1, before.A1);
  EXPECT_EQ(f.Y1, before.Y1);
  EXPECT_EQ(f.X1, before.X1);
}

TEST(FilterTest, TypeAboveSevenOutputsZeroKeepsCoefficientsAndShiftsHistory) {
  for (int type : {8, 9, 255}) {
    tFilter f;
    f.SetParams(44100, ftLowPass, 1000, 0.7f, 0);
    f.Process(0.5f);
    const float b0 = f.B0, a1 = f.A1;
    f.SetParams(44100, static_cast<uint8_t>(type), 500, 0.5f, 3);
    EXPECT_EQ(f.FilterType, type);
    EXPECT_EQ(f.B0, b0);
    EXPECT_EQ(f.A1, a1);
    EXPECT_EQ(f.Process(0.75f), 0.0f) << type;
    EXPECT_EQ(f.Y1, 0.0f);
    EXPECT_EQ(f.X1, 0.75f);
    EXPECT_EQ(f.X2, 0.5f);
  }
}

TEST(FilterTest, EveryTypeShiftsItsHistory) {
  for (int type = 0; type <= 8; ++type) {
    tFilter f;
    f.SetParams(44100, static_cast<uint8_t>(type), 2000, 0.7f, 6);
    const float y1 = f.Process(0.5f);
    const float y2 = f.Process(-0.25f);
    EXPECT_EQ(f.X1, -0.25f) << type;
    EXPECT_EQ(f.X2, 0.5f) << type;
    EXPECT_EQ(f.Y1, y2) << type;
    EXPECT_EQ(f.Y2, y1) << type;
    f.Reset();
    EXPECT_TRUE(f.X1 == 0 && f.X2 == 0 && f.Y1 == 0 && f.Y2 == 0) << type;
  }
}

// The designed responses at characteristic frequencies: DC, the design
// frequency and Nyquist (evaluated just below it).
struct ResponseCase {
  uint8_t Type;
  float GainDb;
  double Hz;
  double Expected;  // linear magnitude
};

TEST(FilterTest, ResponsesOfEveryTypeAtCharacteristicFrequencies) {
  constexpr double kRate = 44100, kF0 = 2000, kNyq = 22049.0;
  const float q = 2.0f;
  const ResponseCase cases[] = {
      {ftGain, 6, 0, Db(6)},          {ftGain, -12, 5000, Db(-12)},
      {ftLowPass, 0, 0, 1},           {ftLowPass, 0, kF0, q},
      {ftLowPass, 6, 0, Db(6)},       {ftLowPass, 0, kNyq, 0},
      {ftHighPass, 0, kNyq, 1},        {ftHighPass, 0, kF0, q},
      {ftHighPass, -6, kNyq, Db(-6)},  {ftHighPass, 0, 0, 0},
      {ftBandPass, 0, kF0, 1},         {ftBandPass, 6, kF0, Db(6)},
      {ftBandPass, 0, 0, 0},          {ftBandPass, 0, kNyq, 0},
      {ftNotch, 0, kF0, 0},            {ftNotch, 0, 0, 1},
      {ftNotch, -6, kNyq, Db(-6)},     {ftLowShelf, 12, 0, Db(12)},
      {ftLowShelf, 12, kNyq, 1},       {ftLowShelf, 12, kF0, Db(6)},
      {ftHighShelf, -9, kNyq, Db(-9)}, {ftHighShelf, -9, 0, 1},
      {ftHighShelf, -9, kF0, Db(-4.5)}, {ftPeaking, 9, kF0, Db(9)},
      {ftPeaking, -9, kF0, Db(-9)},    {ftPeaking, 9, 0, 1},
  };
  for (const auto& c : cases) {
    tFilter f;
    f.SetParams(int32_t(kRate), c.Type, float(kF0), q, c.GainDb);
    const double tol = c.Hz >= kNyq ? 2e-3 : 1e-4;
    EXPECT_NEAR(Magnitude(f, c.Hz, kRate), c.Expected, tol * std::max(1.0, c.Expected))
        << "type " << int(c.Type) << " gain " << c.GainDb << " at " << c.Hz << " Hz";
  }
}

TEST(FilterTest, ProcessFollowsTheDesignedResponse) {
  // A 2000 Hz sine through the Q 2 low-pass designed there comes out at
  // twice its amplitude.
  constexpr double kRate = 44100, kHz = 2000;
  tFilter f;
  f.SetParams(int32_t(kRate), ftLowPass, float(kHz), 2.0f, 0);
  float peak = 0;
  for (int n = 0; n < 20000; ++n) {
    const float y = f.Process(float(0.25 * std::sin(2 * std::numbers::pi * kHz * n / kRate)));
    if (n > 10000) peak = std::max(peak, std::fabs(y));
  }
  EXPECT_NEAR(peak, 0.5, 0.005);
}

TEST(FilterTest, DesignFrequencyAtOrAboveNyquistIsHeldBelowIt) {
  // The engine's 14000 Hz low-pass is designed as given at 44100 Hz (Q 1
  // gives exactly unit magnitude at the design frequency) and held at
  // 0.499 of the rate when the rate is too low for it.
  struct Case { int32_t Rate; float Hz; double DesignedHz; };
  const Case cases[] = {{44100, 14000, 14000}, {28000, 14000, 0.499 * 28000},
                        {22050, 14000, 0.499 * 22050}, {18000, 9000, 0.499 * 18000},
                        {8000, 9000, 0.499 * 8000}};
  for (const auto& c : cases) {
    tFilter f;
    f.SetParams(c.Rate, ftLowPass, c.Hz, 1.0f, 0);
    EXPECT_EQ(f.Frequency, c.Hz);  // stored as given
    EXPECT_NEAR(Magnitude(f, c.DesignedHz, c.Rate), 1.0, 2e-3) << c.Rate << " " << c.Hz;
    EXPECT_NEAR(Magnitude(f, 0, c.Rate), 1.0, 1e-4);
    EXPECT_LT(PoleRadius(f), 1.0);
  }
}

TEST(FilterTest, DegenerateDesignValuesGiveStableFiniteFilters) {
  struct Case { int32_t Rate; uint8_t Type; float Hz; float Q; };
  const Case cases[] = {
      {44100, ftLowPass, 0, 0.5f},   {44100, ftHighPass, -50, 0.5f}, {44100, ftLowPass, 1000, 0},
      {44100, ftBandPass, 1000, -2}, {44100, ftPeaking, 0, 0},       {96000, ftNotch, NAN, NAN},
      {44100, ftLowShelf, -1, 0},    {44100, ftHighPass, 1e9f, 1},   {0, ftLowPass, 1000, 0.5f},
      {-44100, ftHighShelf, 100, 1},
  };
  for (const auto& c : cases) {
    tFilter f;
    f.SetParams(c.Rate, c.Type, c.Hz, c.Q, 6);
    EXPECT_LT(PoleRadius(f), 1.0) << c.Rate << " " << int(c.Type) << " " << c.Hz << " " << c.Q;
    // An impulse dies away and nothing turns non-finite.
    float y = f.Process(1.0f);
    bool finite = std::isfinite(y);
    for (int n = 0; n < 200000; ++n) finite = finite && std::isfinite(y = f.Process(0));
    EXPECT_TRUE(finite);
    EXPECT_LT(std::fabs(y), 1e-6);
  }
}

// ---------------------------------------------------------------------------
// tFastMedian

std::vector<float> Feed(tFastMedian& m, const std::vector<float>& in) {
  std::vector<float> out;
  for (float x : in) out.push_back(m.Process(x));
  return out;
}

TEST(FastMedianTest, WorkedSequences) {
  struct Case {
    int32_t Length;
    std::vector<float> In, Out;
    int SettlesAfter;  // number of calls after which Settled is true, 0: never
  };
  const Case cases[] = {
      {1, {4, -2, 9, 0.5f}, {4, -2, 9, 0.5f}, 1},
      {5, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},
      {5, {9, 8, 7, 6, 5, 4, 3, 2}, {9, 8, 7, 6, 5, 4, 5, 4}, 6},
      {5, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8}, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 5}, 11},
  };
  for (const auto& c : cases) {
    tFastMedian m(c.Length);
    for (size_t i = 0; i < c.In.size(); ++i) {
      EXPECT_EQ(m.Process(c.In[i]), c.Out[i]) << "length " << c.Length << " call " << i + 1;
      const bool settled = c.SettlesAfter != 0 && int(i) + 1 >= c.SettlesAfter;
      EXPECT_EQ(m.Settled, settled) << "length " << c.Length << " call " << i + 1;
    }
  }
}

TEST(FastMedianTest, EqualValuesStackOldestLowestAndConstantInputNeverSettles) {
  tFastMedian m(3);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(m.Process(7.0f), 7.0f);
  EXPECT_FALSE(m.Settled);
  // The last three stamps, oldest first (300 calls after stamps 0..2).
  const int32_t newest = (3 + 299) & 127;
  EXPECT_EQ(m.Stamps[0], (newest - 2) & 127);
  EXPECT_EQ(m.Stamps[1], (newest - 1) & 127);
  EXPECT_EQ(m.Stamps[2], newest);
}

TEST(FastMedianTest, MatchesSortedWindowAcrossStampWrap) {
  // Against a plain sorted copy of the last N inputs, over many stamp wraps,
  // for odd and even N (even: the upper middle value).
  for (int32_t n : {2, 5, 8, 127}) {
    tFastMedian m(n);
    std::vector<float> history(size_t(n), 0.0f);  // the reset window
    testx::tTestRandom random(12345);
    for (int call = 0; call < 2000; ++call) {
      const float x = float(random.Next() >> 24) / 16.0f;  // plenty of ties
      const bool wasSettled = m.Settled;
      const float out = m.Process(x);
      history.push_back(x);
      std::vector<float> window(history.end() - n, history.end());
      std::sort(window.begin(), window.end());
      if (wasSettled) {
        ASSERT_EQ(out, window[size_t(n / 2)]) << "n " << n << " call " << call;
      } else {
        ASSERT_EQ(out, x);
      }
      ASSERT_TRUE(std::equal(window.begin(), window.end(), m.SortedValues));
      ASSERT_EQ(m.StampCounter, (n + call + 1) & 127);
    }
    EXPECT_TRUE(m.Settled) << n;
  }
}

TEST(FastMedianTest, ResetRefillsZerosButStaysSettled) {
  tFastMedian m(5);
  Feed(m, {9, 8, 7, 6, 5, 4});
  ASSERT_TRUE(m.Settled);
  m.Reset();
  EXPECT_TRUE(m.Settled);
  EXPECT_EQ(m.StampCounter, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(m.SortedValues[i], 0.0f);
    EXPECT_EQ(m.Stamps[i], i);
  }
  EXPECT_EQ(m.Process(3.0f), 0.0f);  // median of 0, 0, 0, 0, 3
}

TEST(FastMedianTest, WindowLengthLimits) {
  for (int32_t n : {0, -1, -200}) {
    tFastMedian m(n);
    EXPECT_THROW(m.Process(1.0f), EGeneralError) << n;
  }
  EXPECT_THROW(tFastMedian(128), std::length_error);
  EXPECT_THROW(tFastMedian(100000), std::length_error);
  tFastMedian longest(127);
  EXPECT_EQ(longest.MedianIndex, 63);
  EXPECT_EQ(longest.Process(1.0f), 1.0f);
}

TEST(FastMedianTest, UsableThroughTheFilterBase) {
  tFastMedian median(3);
  tFilter filter;
  filter.SetParams(44100, ftGain, 0, 1, 6);
  tFilterBase* filters[] = {&median, &filter};
  EXPECT_EQ(filters[0]->Process(2.0f), 2.0f);
  EXPECT_NEAR(filters[1]->Process(1.0f), Db(6), 1e-6);
  filters[1]->Reset();
  EXPECT_EQ(filter.X1, 0.0f);
}

}  // namespace
}  // namespace tw
