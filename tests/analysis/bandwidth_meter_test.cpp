// The bandwidth meter: the top of the band a signal occupies, close below a
// band limit at any rate and the whole band for a signal that fills it; none
// known until something is heard; steady on a steady signal; wider at once
// when the band widens, narrower in a few seconds when it narrows.

#include "analysis/bandwidth_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/band_limit.h"
#include "common/test_random.h"

namespace tw {
namespace {

// White noise that fades in and out over 10 ms and is followed by the
// band limiter's length of silence: band-limited, nothing of it is cut.
std::vector<float> Noise(double seconds, double rate, uint32_t seed) {
  testx::tTestRandom random(seed);
  const size_t n = static_cast<size_t>(seconds * rate), fade = static_cast<size_t>(0.01 * rate);
  std::vector<float> x(n + 1024, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const size_t edge = std::min(i, n - 1 - i);
    const double g = edge < fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade) : 1.0;
    x[i] = static_cast<float>(0.3 * g * random.Signed());
  }
  return x;
}

void Feed(tBandwidthMeter& m, const std::vector<float>& x) {
  for (float v : x) m.Process(v);
}

TEST(BandwidthMeter, FindsTheTopOfABandLimitedSignal) {
  struct Case {
    int32_t Rate;
    double TopHz;  // 0: the whole band
  };
  for (const Case& c : {Case{44100, 11025}, Case{44100, 8000}, Case{44100, 16000}, Case{48000, 12000},
                        Case{96000, 22050}, Case{44100, 0}, Case{96000, 0}}) {
    tBandwidthMeter m;
    m.SetSampleRate(c.Rate);
    std::vector<float> x = Noise(1.0, c.Rate, 99u);
    if (c.TopHz > 0) x = testx::BandLimited(x, c.TopHz, c.Rate);
    Feed(m, x);
    if (c.TopHz > 0) {
      EXPECT_LE(m.Top(), c.TopHz) << c.Rate << " Hz, band " << c.TopHz;
      EXPECT_GE(m.Top(), c.TopHz - 600.0) << c.Rate << " Hz, band " << c.TopHz;
    } else {
      EXPECT_EQ(m.Top(), 0.5 * c.Rate) << c.Rate << " Hz, full band";
    }
  }
}

TEST(BandwidthMeter, TheWholeBandUntilSomethingIsHeard) {
  tBandwidthMeter m;
  m.SetSampleRate(44100);
  EXPECT_EQ(m.Top(), 22050.0);
  Feed(m, std::vector<float>(44100, 0.0f));
  EXPECT_GT(m.Blocks, 10);
  EXPECT_EQ(m.Top(), 22050.0);
  // Heard, then silent again: the band stays known.
  Feed(m, testx::BandLimited(Noise(0.5, 44100, 5u), 8000, 44100));
  const double heard = m.Top();
  EXPECT_LT(heard, 8000.0);
  Feed(m, std::vector<float>(10 * 44100, 0.0f));
  EXPECT_EQ(m.Top(), heard);
}

TEST(BandwidthMeter, SteadyOnASteadySignal) {
  tBandwidthMeter m;
  m.SetSampleRate(44100);
  const std::vector<float> x = testx::BandLimited(Noise(3.0, 44100, 7u), 11025, 44100);
  Feed(m, std::vector<float>(x.begin(), x.begin() + 44100 / 2));
  const double settled = m.Top();
  int changes = 0;
  for (size_t i = 44100 / 2; i < x.size(); ++i) {
    m.Process(x[i]);
    changes += m.Top() != settled;
  }
  EXPECT_EQ(changes, 0);
}

TEST(BandwidthMeter, WidensAtOnceAndNarrowsInAFewSeconds) {
  tBandwidthMeter m;
  m.SetSampleRate(44100);
  Feed(m, testx::BandLimited(Noise(1.0, 44100, 11u), 8000, 44100));
  EXPECT_LT(m.Top(), 8000.0);
  Feed(m, Noise(0.1, 44100, 12u));  // a full band for a tenth of a second
  EXPECT_EQ(m.Top(), 22050.0);
  Feed(m, testx::BandLimited(Noise(6.0, 44100, 13u), 8000, 44100));
  EXPECT_LT(m.Top(), 8000.0);
}

}  // namespace
}  // namespace tw
