#include "engine/periodic_cycle.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_random.h"
#include "engine/raised_cosine.h"

namespace tw {
namespace {

// The reads and matches of a periodic cycle written out plainly, one point
// and one sum at a time, in the order the operations are defined. The
// library may take several points or lags at once; its results must be these,
// bit for bit, on every path (the plain test stage runs them again).

float Cubic(float y0, float y1, float y2, float y3, float t) {
  const float a = -0.5f * y0 + 1.5f * y1 - 1.5f * y2 + 0.5f * y3;
  const float b = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
  const float c = -0.5f * y0 + 0.5f * y2;
  return ((a * t + b) * t + c) * t + y1;
}

float PlainPeriodicAt(const std::vector<float>& cycle, double p) {
  const int32_t m = static_cast<int32_t>(cycle.size()) - 1;
  const double whole = std::floor(p);
  const float t = static_cast<float>(p - whole);
  const auto k = static_cast<int32_t>(static_cast<int64_t>(whole) & m);
  return Cubic(cycle[(k - 1) & m], cycle[k], cycle[(k + 1) & m], cycle[(k + 2) & m], t);
}

std::vector<float> PlainReadPeriod(const std::vector<float>& ring, int32_t start, double period, int32_t limit,
                                   int32_t n) {
  const int32_t mask = static_cast<int32_t>(ring.size()) - 1;
  const int32_t last = (limit - start) & mask;
  auto at = [&](int32_t offset) { return ring[(start + std::min(offset, last)) & mask]; };
  auto value = [&](double p) {
    const double whole = std::floor(p);
    const auto k = static_cast<int32_t>(whole);
    return Cubic(at(k - 1), at(k), at(k + 1), at(k + 2), static_cast<float>(p - whole));
  };
  tRaisedCosine blend;
  StartPeriodBlend(blend, n);
  std::vector<float> out(n);
  for (int32_t i = 0; i < n; ++i) {
    const double p = i * (period / n);
    const float w = static_cast<float>(blend.Next());
    out[i] = (1.0f - w) * value(p) + w * value(p - period);
  }
  return out;
}

double PlainMatch(const std::vector<float>& ring, int32_t end, int32_t length, int32_t lag) {
  const int32_t mask = static_cast<int32_t>(ring.size()) - 1;
  double xy = 0, xx = 0, yy = 0;
  for (int32_t i = 0; i < length; ++i) {
    const double x = ring[(end - length + i) & mask];
    const double y = ring[(end - length + i - lag) & mask];
    xy += x * y;
    xx += x * x;
    yy += y * y;
  }
  return xy / std::sqrt(xx * yy + 1e-30);
}

// PeriodNear's choice: the best of lags lo .. hi (the first of equals),
// refined by a parabola through its neighbours.
double PlainBestLag(const std::vector<float>& ring, int32_t end, int32_t length, int32_t lo, int32_t hi) {
  int32_t best = lo;
  double bestMatch = -2;
  for (int32_t lag = lo; lag <= hi; ++lag) {
    const double m = PlainMatch(ring, end, length, lag);
    if (m > bestMatch) {
      bestMatch = m;
      best = lag;
    }
  }
  const double l = PlainMatch(ring, end, length, best - 1), r = PlainMatch(ring, end, length, best + 1);
  const double d = l - 2 * bestMatch + r;
  double period = best;
  if (d < 0) period += std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
  return period;
}

// The best of the cut's length and its two neighbours (a neighbour only when
// it is better than the length itself; the shorter one first), refined so.
double PlainLocalPeriod(const std::vector<float>& ring, int32_t end, int32_t length) {
  const double a = PlainMatch(ring, end, length, length - 1), b = PlainMatch(ring, end, length, length);
  const double c = PlainMatch(ring, end, length, length + 1);
  int32_t best = length;
  if (a > b && a >= c) {
    best = length - 1;
  } else if (c > b) {
    best = length + 1;
  }
  const double l = PlainMatch(ring, end, length, best - 1), m = PlainMatch(ring, end, length, best);
  const double r = PlainMatch(ring, end, length, best + 1);
  const double d = l - 2 * m + r;
  double period = best;
  if (d < 0) period += std::clamp(0.5 * (l - r) / d, -0.5, 0.5);
  return period;
}

// A voice-like ring: a few harmonics of a period of 181.37 samples with a
// little noise, so that neighbouring lags differ in every bit.
std::vector<float> VoiceRing(int32_t length) {
  testx::tTestRandom random(7);
  std::vector<float> ring(length);
  for (int32_t i = 0; i < length; ++i) {
    const double phase = 2 * std::numbers::pi * i / 181.37;
    ring[i] = static_cast<float>(0.6 * std::sin(phase) + 0.3 * std::sin(2 * phase + 0.4) +
                                 0.15 * std::sin(5 * phase + 1.1) + 0.01 * random.Signed());
  }
  return ring;
}

TEST(PeriodicCycle, RunsOfPointsAreThoseOfOnePointAtATime) {
  struct Case {
    int32_t N, First, Count;
    double PointsPerSample;
  };
  testx::tTestRandom random(3);
  // Runs of whole groups and with tails, from the cycle's start and from
  // past its end (the tail of a write-back), phases wrapping many times.
  for (const Case c : {Case{512, 0, 203, 2.8208}, Case{256, 517, 77, 3.91}, Case{1024, 13, 8, 2.0}, Case{64, 0, 1, 1.5},
                       Case{2048, 1170, 64, 1.7415}, Case{32, 3, 500, 3.999}}) {
    std::vector<float> cycle(c.N);
    for (float& v : cycle) v = static_cast<float>(random.Signed());
    std::vector<float> run(c.Count, -99.0f);
    PeriodicRun(cycle.data(), c.N, c.First, c.Count, c.PointsPerSample, run.data());
    for (int32_t j = 0; j < c.Count; ++j) {
      const double p = (c.First + j) * c.PointsPerSample;
      ASSERT_EQ(run[j], PlainPeriodicAt(cycle, p)) << "n " << c.N << ", point " << j;
      ASSERT_EQ(PeriodicAt(cycle.data(), c.N, p), run[j]) << "n " << c.N << ", point " << j;
    }
  }
}

TEST(PeriodicCycle, PeriodReadInPartsIsThePlainRead) {
  constexpr int32_t kRingLength = 4096;
  const std::vector<float> ring = VoiceRing(kRingLength);
  struct Case {
    const char* What;
    int32_t Start;
    double Period;
    int32_t Limit, N, Parts;
  };
  for (const Case c : {
           Case{"inside the ring", 2000, 181.37, 2400, 512, 1},
           Case{"in four parts", 2000, 181.37, 2400, 512, 4},
           Case{"in parts of odd sizes", 1500, 95.5, 1800, 256, 3},
           Case{"the period before wraps", 100, 181.37, 400, 512, 4},
           Case{"the period wraps", 4000, 181.37, 200, 512, 4},
           Case{"reaching past the newest sample", 2000, 181.37, 2150, 512, 4},
           Case{"points more than half a sample apart", 2000, 181.37, 2400, 256, 2},
           Case{"ending just inside the ring's end", 3910, 181.37, 4095, 512, 4},
       }) {
    std::vector<float> out(c.N, -99.0f);
    tRaisedCosine blend;
    StartPeriodBlend(blend, c.N);
    for (int32_t part = 0; part < c.Parts; ++part) {
      ReadPeriodRange(ring.data(), kRingLength - 1, c.Start, c.Period, c.Limit, out.data(), c.N, c.N * part / c.Parts,
                      c.N * (part + 1) / c.Parts, blend);
    }
    const std::vector<float> plain = PlainReadPeriod(ring, c.Start, c.Period, c.Limit, c.N);
    for (int32_t i = 0; i < c.N; ++i) ASSERT_EQ(out[i], plain[i]) << c.What << ", point " << i;
    std::vector<float> whole(c.N);
    ReadPeriod(ring.data(), kRingLength - 1, c.Start, c.Period, c.Limit, whole.data(), c.N);
    EXPECT_EQ(whole, plain) << c.What;
    // With the blend's weights made beforehand instead of its ramp.
    std::vector<float> weights(c.N), weighted(c.N, -99.0f);
    PeriodBlendWeights(c.N, weights.data());
    for (int32_t part = 0; part < c.Parts; ++part) {
      ReadPeriodRange(ring.data(), kRingLength - 1, c.Start, c.Period, c.Limit, weighted.data(), c.N,
                      c.N * part / c.Parts, c.N * (part + 1) / c.Parts, weights.data());
    }
    EXPECT_EQ(weighted, plain) << c.What;
  }
}

TEST(PeriodicCycle, PeriodsMatchedAtSeveralLagsAreThoseOfOneLagAtATime) {
  constexpr int32_t kRingLength = 4096;
  const std::vector<float> ring = VoiceRing(kRingLength);
  struct Case {
    const char* What;
    int32_t End, Length;
    double Guess;
  };
  for (const Case c : {
           Case{"inside the ring", 3000, 181, 181.37},
           Case{"a cut a sample short", 3000, 180, 179.9},
           Case{"a cut a sample long", 2500, 182, 183.0},
           Case{"reaching back across the ring's start", 300, 181, 181.37},
           Case{"ending at the ring's end", 4096 - 1, 181, 181.37},
           Case{"a guess far off", 3000, 170, 170.0},
       }) {
    EXPECT_EQ(LocalPeriod(ring.data(), kRingLength - 1, c.End, c.Length), PlainLocalPeriod(ring, c.End, c.Length))
        << c.What;
    // PeriodNear: the best lag within 2 % of the guess (at least two samples),
    // over a window of the guess's length.
    const auto window = static_cast<int32_t>(std::lround(c.Guess));
    const int32_t room = std::max<int32_t>(2, static_cast<int32_t>(0.02 * c.Guess));
    EXPECT_EQ(PeriodNear(ring.data(), kRingLength - 1, c.End, c.Guess),
              PlainBestLag(ring, c.End, window, window - room, window + room))
        << c.What;
  }
}

}  // namespace
}  // namespace tw
