#include "engine/formant_shifter.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_random.h"
#include "platform/random.h"
#include "voice_fixture.h"

namespace tw {
namespace {

TEST(FormantShifter, LengthsFollowTheSampleRate) {
  struct Case {
    int32_t Rate, Ring, MaxCycle, MinCycle, Crossfade;
  };
  const Case cases[] = {{44100, 32768, 1176, 44, 55},   {48000, 32768, 1280, 48, 60},
                        {8000, 32768, 213, 8, 10},      {96000, 65536, 2560, 96, 120},
                        {192000, 131072, 5120, 192, 240}};
  for (const Case& c : cases) {
    tFormantShifter f(c.Rate, false);
    EXPECT_EQ(f.BufferLength, c.Ring) << c.Rate;
    EXPECT_EQ(f.Mask, c.Ring - 1) << c.Rate;
    EXPECT_EQ(f.MaxCycle, c.MaxCycle) << c.Rate;
    EXPECT_EQ(f.MinCycle, c.MinCycle) << c.Rate;
    EXPECT_EQ(f.FftLength, 0);
    const char* names[] = {"Halfspeed playback head", "Unisonspeed playback head",
                           "Doublespeed playback head"};
    for (int h = 0; h < 3; ++h) {
      EXPECT_EQ(f.Head(h).Name, names[h]);
      EXPECT_EQ(f.Head(h).BufferLength, c.Ring);
      EXPECT_EQ(f.Head(h).MaxCrossfade, c.Crossfade);
      EXPECT_FALSE(f.Head(h).CrossfadeOn);
    }
  }
}

// Records every new cycle point of the shifter.
std::vector<int32_t> FeedAndCollectPoints(tFormantShifter& f, const std::vector<float>& input) {
  std::vector<int32_t> points;
  int32_t last = -1;
  for (float x : input) {
    f.Process(x);
    if (f.CyclePoints.HasPoint() && f.CyclePoints.CycleEnd() != last) {
      last = f.CyclePoints.CycleEnd();
      points.push_back(last);
    }
  }
  return points;
}

std::vector<float> Sine(double hz, double seconds, int32_t rate, float amplitude = 0.5f) {
  std::vector<float> v(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < v.size(); ++i) v[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
  return v;
}

// A 200 Hz voice: cycles of about 220 samples, analysed with N = 256.
TEST(FormantShifter, VoiceCyclesAreAnalysedAtPowerOfTwoLength) {
  tFormantShifter f(44100, false);
  const std::vector<int32_t> points = FeedAndCollectPoints(f, Sine(200, 1.0, 44100));
  ASSERT_GT(points.size(), 100u);
  for (size_t i = points.size() / 2; i + 1 < points.size(); ++i) {
    const int32_t d = (points[i + 1] - points[i]) & f.Mask;
    EXPECT_TRUE(d == 220 || d == 221) << d;
  }
  EXPECT_EQ(f.FftLength, 256);
  EXPECT_EQ(f.FftHalf, 128);
}

// Upward crossings closer than MinCycle (44 samples at 44100 Hz) to the
// newest point are not cycle points: a 1500 Hz tone (crossings every 29.4
// samples) is cut into cycles of two periods, never one.
TEST(FormantShifter, CrossingsWithinMinCycleAreRejected) {
  tFormantShifter f(44100, false);
  const std::vector<int32_t> points = FeedAndCollectPoints(f, Sine(1500, 0.5, 44100));
  ASSERT_GT(points.size(), 50u);
  for (size_t i = 10; i + 1 < points.size(); ++i) {
    const int32_t d = (points[i + 1] - points[i]) & f.Mask;
    EXPECT_GT(d, 44) << i;
    EXPECT_TRUE(d >= 58 && d <= 60) << d << " at " << i;
  }
}

// A lone burst and then silence: points are forced every MaxCycle samples,
// and a 1176-sample cycle is analysed with N = 2048.
TEST(FormantShifter, ForcedCyclesOnSilence) {
  tFormantShifter f(44100, false);
  std::vector<float> input = Sine(200, 0.02, 44100);
  input.resize(44100, 0.0f);
  const std::vector<int32_t> points = FeedAndCollectPoints(f, input);
  ASSERT_GT(points.size(), 20u);
  for (size_t i = points.size() - 20; i + 1 < points.size(); ++i) {
    EXPECT_EQ((points[i + 1] - points[i]) & f.Mask, 1176) << i;
  }
  EXPECT_EQ(f.FftLength, 2048);
  EXPECT_EQ(f.FftHalf, 1024);
}

// The factor-2 move on a 220-sample cycle at 44100 Hz (N = 256, f0 =
// 200.45 Hz), band 0.8 f0 .. 8000 Hz with fades 0.05 and 0.8: each harmonic
// takes half of harmonic round(k / 2), weighted by its place in the band.
TEST(FormantShiftedHead, FactorTwoHarmonicTable) {
  const tFormantShiftedPlaybackHead head(2.0f, 0.8f, 8000.0f, 0.05f, 0.8f);
  const int32_t n = 256;
  std::vector<float> x(n + 2);
  for (int k = 0; k <= n / 2; ++k) {
    x[2 * k] = 1.0f + k;        // every bin distinct, so the source bin shows
    x[2 * k + 1] = -0.5f * (k + 3);
  }
  std::vector<float> w = x;
  head.ShiftBins(w.data(), x.data(), n, 220, 44100);

  const double f0 = 44100.0 / 220;
  const double lo = 0.8 * f0;
  const double fadeInEnd = lo + (8000 - lo) * 0.05;
  const double fadeOutStart = lo + (8000 - lo) * 0.8;
  EXPECT_NEAR(lo, 160.36, 0.01);
  EXPECT_NEAR(fadeInEnd, 552.35, 0.01);
  EXPECT_NEAR(fadeOutStart, 6432.07, 0.01);
  struct Case {
    int K;
    double Weight;  // -1: outside the band, unchanged
    int Source;
  };
  const Case cases[] = {{1, (f0 - lo) / (fadeInEnd - lo), 0},         // 0.102, 0.5 rounds to 0
                        {2, (2 * f0 - lo) / (fadeInEnd - lo), 1},     // 0.614
                        {3, 1.0, 2},                                   // 1.5 rounds to 2
                        {10, 1.0, 5},
                        {39, (8000 - 39 * f0) / (8000 - fadeOutStart), 20},  // 0.116, 19.5 to 20
                        {40, -1.0, 40}};                               // 8018 Hz, above the band
  EXPECT_NEAR(cases[0].Weight, 0.102, 0.001);
  EXPECT_NEAR(cases[1].Weight, 0.614, 0.001);
  EXPECT_NEAR(cases[4].Weight, 0.116, 0.001);
  for (const Case& c : cases) {
    double re = x[2 * c.K];
    double im = x[2 * c.K + 1];
    if (c.Weight >= 0) {
      re = c.Weight * x[2 * c.Source] / 2 + (1 - c.Weight) * x[2 * c.K];
      im = c.Weight * x[2 * c.Source + 1] / 2 + (1 - c.Weight) * x[2 * c.K + 1];
    }
    EXPECT_NEAR(w[2 * c.K], re, 1e-4) << "harmonic " << c.K;
    EXPECT_NEAR(w[2 * c.K + 1], im, 1e-4) << "harmonic " << c.K;
  }
  // Bins 0 and N/2 are never touched.
  EXPECT_EQ(w[0], x[0]);
  EXPECT_EQ(w[n], x[n]);
}

// Factor 0.5: harmonic k takes twice harmonic 2k; a source beyond the
// spectrum (a low sample rate) reads as zero instead of outside the buffer.
TEST(FormantShiftedHead, FactorHalfAndSourcesBeyondTheSpectrum) {
  const tFormantShiftedPlaybackHead head(0.5f, 1.5f, 8000.0f, 0.05f, 0.8f);
  const int32_t n = 64;  // a 40-sample cycle at 8000 Hz: f0 = 200 Hz
  std::vector<float> x(n + 2, 1.0f);
  std::vector<float> w = x;
  head.ShiftBins(w.data(), x.data(), n, 40, 8000);
  // Harmonic 1 lies below 1.5 f0 and is untouched.
  EXPECT_EQ(w[2], 1.0f);
  EXPECT_EQ(w[3], 1.0f);
  // From harmonic 17 on the source 2k lies beyond bin N/2 = 32: it gives
  // nothing, and only the bin's own share (1 - w) remains.
  const double f0 = 200.0, lo = 1.5 * f0;
  const double fadeOutStart = lo + (8000 - lo) * 0.8;
  for (int k = 2; k < n / 2; ++k) {
    const double fk = k * f0;
    double weight = 1.0;
    if (fk < lo + (8000 - lo) * 0.05) {
      weight = (fk - lo) / ((8000 - lo) * 0.05);
    } else if (fk > fadeOutStart) {
      weight = (8000 - fk) / (8000 - fadeOutStart);
    }
    const double source = 2 * k <= n / 2 ? 1.0 : 0.0;
    EXPECT_NEAR(w[2 * k], weight * source * 2 + (1 - weight) * 1.0, 1e-4) << k;
  }
}

// The formant move written out one bin at a time, in single precision and
// in the order of its definition: the heads may move several bins at once,
// but each must come out as here, bit for bit.
struct tPlainBand {
  float Factor, LowEdgeFactor, HighEdgeHz, FadeIn, FadeOut;
};
void PlainShiftBins(const tPlainBand& b, float* w, const float* x, int32_t n, int32_t length, int32_t sampleRate) {
  const float rate = static_cast<float>(sampleRate);
  const float f0 = rate / static_cast<float>(length);
  const float lo = f0 * b.LowEdgeFactor;
  const float fadeInEnd = lo + (b.HighEdgeHz - lo) * b.FadeIn;
  const float fadeOutStart = lo + (b.HighEdgeHz - lo) * b.FadeOut;
  const float binHz = rate / static_cast<float>(n);
  const float ratio = static_cast<float>(length) / static_cast<float>(n);
  for (int32_t k = 1; k <= n / 2 - 1; ++k) {
    const float fk = static_cast<float>(k) * binHz / ratio;
    if (fk < lo || fk > b.HighEdgeHz) continue;
    float weight = 1.0f;
    if (fk < fadeInEnd) {
      weight = (fk - lo) / (fadeInEnd - lo);
    } else if (fk > fadeOutStart) {
      weight = (b.HighEdgeHz - fk) / (b.HighEdgeHz - fadeOutStart);
    }
    const float place = static_cast<float>(n) * (ratio * fk / b.Factor) / rate;
    const auto j = static_cast<int32_t>(std::nearbyint(place));
    if (j == k) continue;
    const bool inside = j >= 0 && j <= n / 2;
    const float xr = inside ? x[2 * j] : 0.0f, xi = inside ? x[2 * j + 1] : 0.0f;
    w[2 * k] = weight * xr / b.Factor + (1.0f - weight) * w[2 * k];
    w[2 * k + 1] = weight * xi / b.Factor + (1.0f - weight) * w[2 * k + 1];
  }
}

TEST(FormantShiftedHead, MovesOfManyBinsAreThoseOfOneBinAtATime) {
  struct Case {
    tPlainBand Band;
    int32_t N, Length, Rate;
  };
  testx::tTestRandom random(11);
  for (const Case& c : {Case{{2.0f, 0.8f, 8000.0f, 0.05f, 0.8f}, 256, 220, 44100},
                        Case{{1.76f, 0.8f, 8000.0f, 0.05f, 0.8f}, 512, 181, 48000},
                        Case{{1.1f, 0.8f, 8000.0f, 0.05f, 0.8f}, 512, 300, 96000},
                        Case{{0.57f, 1.5f, 8000.0f, 0.05f, 0.8f}, 64, 40, 8000},  // sources beyond the spectrum
                        Case{{0.5f, 1.5f, 8000.0f, 0.05f, 0.8f}, 2048, 1176, 44100},
                        Case{{1.4f, 0.8f, 8000.0f, 0.05f, 0.8f}, 32, 17, 44100}}) {
    const tFormantShiftedPlaybackHead head(c.Band.Factor, c.Band.LowEdgeFactor, c.Band.HighEdgeHz, c.Band.FadeIn,
                                           c.Band.FadeOut);
    std::vector<float> x(c.N + 2);
    for (float& v : x) v = static_cast<float>(random.Signed());
    std::vector<float> w = x, plain = x;
    head.ShiftBins(w.data(), x.data(), c.N, c.Length, c.Rate);
    PlainShiftBins(c.Band, plain.data(), x.data(), c.N, c.Length, c.Rate);
    for (int32_t i = 0; i < c.N + 2; ++i) ASSERT_EQ(w[i], plain[i]) << "factor " << c.Band.Factor << ", element " << i;
  }
}

// Refined's move reads the bins' magnitudes from the cycle's table when it
// has one, and works them out itself when it has none: two heads that move
// the same cycles, one with the table and one without, must write the same
// bits, also where a harmonic takes on the phase carried from the cycle
// before (the second cycle continues the first).
TEST(FormantShiftedHead, RefinedMovesWithTheMagnitudesTableAreThoseWithout) {
  struct Case {
    float Factor, LowEdgeFactor;
    int32_t N;
    double Period;
  };
  testx::tTestRandom random(5);
  constexpr int32_t kRing = 4096;
  for (const Case& c : {Case{1.76f, 0.8f, 512, 181.4}, Case{0.57f, 1.5f, 512, 181.4}, Case{1.1f, 0.8f, 1024, 300.7},
                        Case{1.4f, 0.8f, 256, 100.2}}) {
    std::vector<float> ringA(kRing), ringB(kRing);
    tFormantShiftedPlaybackHead withTable(c.Factor, c.LowEdgeFactor, 8000.0f, 0.05f, 0.8f);
    tFormantShiftedPlaybackHead without(c.Factor, c.LowEdgeFactor, 8000.0f, 0.05f, 0.8f);
    withTable.Configure(kRing, 0, ringA.data(), false, "with");
    without.Configure(kRing, 0, ringB.data(), false, "without");
    withTable.SmoothJoins = without.SmoothJoins = true;
    const auto length = static_cast<int32_t>(c.Period);
    int32_t start = 100;
    for (int cycle = 0; cycle < 2; ++cycle) {
      // Magnitudes far apart, so that moved harmonics are raised far above
      // their own level.
      std::vector<float> bins(c.N + 2);
      for (float& v : bins) v = static_cast<float>(random.Signed() * std::pow(10.0, 3.0 * random.Unit()));
      std::vector<double> magnitudes(c.N / 2 + 1);
      for (int32_t k = 0; k <= c.N / 2; ++k) {
        const double re = bins[2 * k], im = bins[2 * k + 1];
        magnitudes[k] = std::sqrt(re * re + im * im);
      }
      tCycleSpectrum spectrum{bins.data(), c.N, start, start + length, 44100};
      spectrum.Period = c.Period;
      std::vector<float> workA(c.N + 2), workB(c.N + 2);
      spectrum.Magnitudes = magnitudes.data();
      ASSERT_TRUE(withTable.ShiftCycle(spectrum, workA.data()));
      spectrum.Magnitudes = nullptr;
      ASSERT_TRUE(without.ShiftCycle(spectrum, workB.data()));
      for (int32_t i = 0; i < c.N + 2; ++i) {
        ASSERT_EQ(workA[i], workB[i]) << "factor " << c.Factor << ", cycle " << cycle << ", element " << i;
      }
      start += length;
    }
  }
}

// Streams a voice-like signal through a shifter; returns the input.
std::vector<float> Voice(double hz, double seconds, int32_t rate) {
  std::vector<float> v(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < v.size(); ++i) {
    const double t = 2 * std::numbers::pi * hz * i / rate;
    v[i] = static_cast<float>(0.4 * std::sin(t) + 0.2 * std::sin(2 * t + 0.3) + 0.1 * std::sin(3 * t + 1.1));
  }
  return v;
}

// Factor 1 moves no harmonic: every cycle is written back as analysed, up to
// FFT and resampling error. Compared against the raw input the ring held.
TEST(FormantShiftedHead, FactorOneLeavesCyclesUnchanged) {
  tFormantShifter f(44100, false);
  f.SetHalfSpeedFormant(1.0f, 0.8f, 8000.0f, 0.05f, 0.8f);
  f.SetUnisonSpeedFormant(1.0f, 0.8f, 8000.0f, 0.05f, 0.8f);
  f.SetDoubleSpeedFormant(1.0f, 1.5f, 8000.0f, 0.05f, 0.8f);
  const std::vector<float> input = Voice(200, 0.5, 44100);
  for (float x : input) f.Process(x);
  const int32_t newest = f.CyclePoints.CycleEnd();
  double worst = 0;
  int compared = 0;
  // The last ~20 complete cycles before the newest point.
  for (int32_t back = 1; back <= 4400; ++back) {
    const int32_t pos = (newest - back) & f.Mask;
    const float raw = input[input.size() - 1 - ((f.WritePos - 1 - pos) & f.Mask)] + 1e-18f;
    for (int h = 0; h < 3; ++h) worst = std::max(worst, std::fabs(double(f.Ring(h)[pos]) - raw));
    ++compared;
  }
  EXPECT_EQ(compared, 4400);
  EXPECT_LT(worst, 2e-3);
}

// With factor 2 the same cycles do change, so the comparison above can fail.
TEST(FormantShiftedHead, FactorTwoRewritesCycles) {
  tFormantShifter f(44100, false);
  f.SetUnisonSpeedFormant(2.0f, 0.8f, 8000.0f, 0.05f, 0.8f);
  const std::vector<float> input = Voice(200, 0.5, 44100);
  for (float x : input) f.Process(x);
  const int32_t newest = f.CyclePoints.CycleEnd();
  double worst = 0;
  for (int32_t back = 1; back <= 2200; ++back) {
    const int32_t pos = (newest - back) & f.Mask;
    worst = std::max(worst, std::fabs(double(f.Ring(tFormantShifter::kUnison)[pos]) -
                                      f.Ring(tFormantShifter::kHalf)[pos]));
  }
  EXPECT_GT(worst, 0.05);
}

// Outputs that are off keep the raw input in their rings and are not written;
// the heads still start.
TEST(FormantShifter, SwitchesOffLeaveRingsRawAndOutputsUnwritten) {
  tFormantShifter f(44100, false);
  f.SetHalfSpeedFormant(2.0f, 0.8f, 8000.0f, 0.05f, 0.8f);
  f.SetUnisonSpeedFormant(2.0f, 0.8f, 8000.0f, 0.05f, 0.8f);
  f.SetDoubleSpeedFormant(0.5f, 1.5f, 8000.0f, 0.05f, 0.8f);
  f.HalfSpeedOn = f.UnisonSpeedOn = f.DoubleSpeedOn = false;
  f.HalfSpeedOut = f.UnisonSpeedOut = f.DoubleSpeedOut = 7.0f;
  const std::vector<float> input = Voice(200, 0.3, 44100);
  for (float x : input) f.Process(x);
  EXPECT_EQ(f.HalfSpeedOut, 7.0f);
  EXPECT_EQ(f.UnisonSpeedOut, 7.0f);
  EXPECT_EQ(f.DoubleSpeedOut, 7.0f);
  for (int h = 0; h < 3; ++h) EXPECT_TRUE(f.Head(h).Running);
  for (size_t i = 0; i < input.size(); ++i) {
    for (int h = 0; h < 3; ++h) ASSERT_EQ(f.Ring(h)[i], input[i] + 1e-18f) << i;
  }
}

TEST(FormantShifter, SameSampleRateTwiceChangesNothing) {
  tFormantShifter f(44100, false);
  for (float x : Voice(200, 0.2, 44100)) f.Process(x);
  const int32_t writePos = f.WritePos;
  const bool primed = f.CyclePoints.Primed;
  f.SetSampleRate(44100);
  EXPECT_EQ(f.WritePos, writePos);
  EXPECT_EQ(f.CyclePoints.Primed, primed);
  EXPECT_TRUE(f.Head(0).Running);
  f.SetSampleRate(48000);
  EXPECT_EQ(f.WritePos, 0);
  EXPECT_FALSE(f.CyclePoints.Primed);
  EXPECT_FALSE(f.Head(0).Running);
}

// A demon head with DemonMix 0 sounds exactly like a plain head, but draws one
// random number per affected bin from the shared generator.
TEST(DemonHead, ZeroMixMatchesPlainHeadButDraws) {
  tFormantShifter plain(44100, false);
  tFormantShifter demon(44100, true);
  for (tFormantShifter* f : {&plain, &demon}) {
    f->SetHalfSpeedFormant(1.76f, 0.8f, 8000.0f, 0.05f, 0.8f);
    f->SetUnisonSpeedFormant(1.0f, 0.8f, 8000.0f, 0.05f, 0.8f);
    f->SetDoubleSpeedFormant(0.57f, 1.5f, 8000.0f, 0.05f, 0.8f);
  }
  const std::vector<float> input = Voice(200, 0.3, 44100);
  SetRandomState(12345);
  for (float x : input) plain.Process(x);
  EXPECT_EQ(RandomState(), 12345u);
  for (float x : input) demon.Process(x);
  EXPECT_NE(RandomState(), 12345u);
  EXPECT_EQ(plain.HalfSpeedOut, demon.HalfSpeedOut);
  EXPECT_EQ(plain.UnisonSpeedOut, demon.UnisonSpeedOut);
  EXPECT_EQ(plain.DoubleSpeedOut, demon.DoubleSpeedOut);
  for (int h = 0; h < 3; ++h) {
    for (int32_t i = 0; i < plain.BufferLength; ++i) ASSERT_EQ(plain.Ring(h)[i], demon.Ring(h)[i]);
  }
}

// Each affected bin below N/4 draws once: on one cycle, bins 1..31 of N =
// 128 lying in the band or above it.
TEST(DemonHead, OneDrawPerAffectedBinAndFullMixIsQuadrature) {
  tDemonPlaybackHead head(1.0f, 0.8f, 8000.0f, 0.05f, 0.8f);
  head.DemonMix = 1.0f;
  const int32_t n = 128;
  std::vector<float> x(n + 2);
  for (int i = 0; i < n + 2; ++i) x[i] = 0.25f * (i % 7) - 0.5f;
  std::vector<float> w = x;
  SetRandomState(0);
  head.ShiftBinsDemon(w.data(), x.data(), n, 128, 44100);  // f0 = 344.5 Hz: bins 1..31 all >= 0.8 f0
  uint32_t s = 0;
  for (int k = 1; k < 32; ++k) {
    s = NextRandomState(s);
    const bool negate = s / 4294967296.0 < 0.5;
    const float q = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    const float m = q > 0.000001f ? std::sqrt(q) : q;
    EXPECT_EQ(w[2 * k], 0.0f) << k;
    EXPECT_FLOAT_EQ(w[2 * k + 1], negate ? -m : m) << k;
  }
  EXPECT_EQ(RandomState(), s);
  for (int k = 32; k < 64; ++k) EXPECT_EQ(w[2 * k], x[2 * k]) << k;
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// What a shifter gave, sample by sample (an output that is off as 0), and the
// shared random sequence's state after it.
struct tRun {
  std::vector<float> Out[3];
  uint32_t RandomAfter = 0;
  int64_t Taken = 0, Dropped = 0, Redone = 0;
};

// The input in 64-sample blocks; between blocks, now and then, a head's
// formant factor or an output's switch changes (the same changes at the same
// blocks in every run: a fixed seed).
tRun RunWithChanges(const std::vector<float>& input, int32_t rate, bool demon, bool early) {
  tFormantShifter f(rate, demon);
  f.EarlyWork = early;
  f.SetHalfSpeedFormant(2.0f, 0.8f, 8000.0f, 0.05f, 0.8f);
  f.SetUnisonSpeedFormant(1.2f, 0.8f, 8000.0f, 0.05f, 0.8f);
  f.SetDoubleSpeedFormant(0.5f, 1.5f, 8000.0f, 0.05f, 0.8f);
  SetRandomState(777);
  testx::tTestRandom changes(4242);
  tRun r;
  std::vector<float> out[3];
  for (auto& o : out) o.assign(64, 0.0f);
  for (size_t at = 0; at + 64 <= input.size(); at += 64) {
    const uint32_t roll = changes.Next() >> 24;
    if (roll < 24) {
      const float factor = 0.5f + 1.5f * changes.Unit();
      if (roll < 8) f.SetHalfSpeedFormant(factor, 0.8f, 8000.0f, 0.05f, 0.8f);
      else if (roll < 16) f.SetUnisonSpeedFormant(factor, 0.8f, 8000.0f, 0.05f, 0.8f);
      else f.SetDoubleSpeedFormant(factor, 1.5f, 8000.0f, 0.05f, 0.8f);
    } else if (roll < 30) {
      bool& on = roll < 26 ? f.HalfSpeedOn : (roll < 28 ? f.UnisonSpeedOn : f.DoubleSpeedOn);
      on = !on;
    }
    for (auto& o : out) std::fill(o.begin(), o.end(), 0.0f);
    f.ProcessBlock(input.data() + at, 64, out[0].data(), out[1].data(), out[2].data());
    for (int h = 0; h < 3; ++h) r.Out[h].insert(r.Out[h].end(), out[h].begin(), out[h].end());
  }
  r.RandomAfter = RandomState();
  r.Taken = f.EarlyTaken;
  r.Dropped = f.EarlyDropped;
  r.Redone = f.EarlyHeadsRedone;
  return r;
}

// A cycle's work begun at its likeliest end, before the cycle completes,
// gives the bits of the work begun at the completion, also when it turns out
// wrong: the cycle ends elsewhere (two tones whose deepest trough moves
// about, a voice broken by silences), or a head's formant or switch changes
// between the work's start and the completion. A demon head's draws come in
// the same order.
TEST(FormantShifter, WorkBegunEarlyGivesTheBitsOfWorkBegunAtCompletion) {
  struct Case {
    const char* Name;
    int32_t Rate;
    bool Demon;
    bool TwoTones;
  };
  const Case cases[] = {{"voice, 96 kHz", 96000, false, false},
                        {"voice, 44.1 kHz", 44100, false, false},
                        {"two tones, 96 kHz", 96000, false, true},
                        {"voice, demon, 48 kHz", 48000, true, false}};
  for (const Case& c : cases) {
    std::vector<float> input;
    if (c.TwoTones) {
      for (int32_t i = 0; i < 2 * c.Rate; ++i) {
        const double t = static_cast<double>(i) / c.Rate;
        input.push_back(static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 147 * t) +
                                           0.25 * std::sin(2 * std::numbers::pi * 233 * t)));
      }
    } else {
      for (const double hz : {147.0, 220.0}) {
        test::tVoice v;
        v.Hz = hz;
        v.Jitter = 0.02;
        v.SwingCents = 60;
        v.SwingHz = 5.5;
        v.LeadIn = 0.08;
        v.Seconds = 0.7;
        const std::vector<float> note = test::MakeVoice(v, c.Rate);
        input.insert(input.end(), note.begin(), note.end());
      }
    }
    const tRun late = RunWithChanges(input, c.Rate, c.Demon, false);
    const tRun early = RunWithChanges(input, c.Rate, c.Demon, true);
    EXPECT_EQ(late.Taken, 0) << c.Name;
    EXPECT_GT(early.Taken, 50) << c.Name;
    EXPECT_GT(early.Dropped, 0) << c.Name;
    if (!c.Demon) {
      EXPECT_GT(early.Redone, 0) << c.Name;
    }
    EXPECT_EQ(early.RandomAfter, late.RandomAfter) << c.Name;
    for (int h = 0; h < 3; ++h) {
      ASSERT_EQ(early.Out[h].size(), late.Out[h].size());
      size_t differ = 0;
      for (size_t i = 0; i < early.Out[h].size(); ++i) differ += early.Out[h][i] != late.Out[h][i] ? 1 : 0;
      EXPECT_EQ(differ, 0u) << c.Name << ", output " << h;
    }
  }
}

}  // namespace
}  // namespace tw
