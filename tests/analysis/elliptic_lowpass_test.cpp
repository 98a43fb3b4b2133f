// The elliptic low-pass: flat to its pass edge and far down from its stop
// edge at any rate, as it runs (measured on its impulse response, not on the
// design's formula); a moved edge glides without the click that poles
// jumping under a ringing filter make; an edge at half the rate passes the
// signal as it is.

#include "analysis/elliptic_lowpass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/voice_signals.h"

namespace tw {
namespace {

// The running filter's impulse response (long enough for the last ringing
// to have died away), and its response at hz in dB.
std::vector<double> Impulse(tEllipticLowPass f) {
  f.Reset();
  std::vector<double> h(1 << 14);
  for (size_t i = 0; i < h.size(); ++i) h[i] = f.Process(i == 0 ? 1.0 : 0.0);
  return h;
}
double ResponseDb(const std::vector<double>& h, double hz, double rate) {
  std::complex<double> sum = 0, at = 1;
  const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
  for (double v : h) {
    sum += v * at;
    at *= turn;
  }
  return 20 * std::log10(std::abs(sum));
}
double MeasuredDb(const tEllipticLowPass& f, double hz, double rate) { return ResponseDb(Impulse(f), hz, rate); }

TEST(EllipticLowPass, FlatToItsPassEdgeAndDownFromItsStopEdge) {
  struct Case {
    double Rate, StopHz;
  };
  for (const Case& c : {Case{44100, 2000}, Case{44100, 5500}, Case{44100, 11025}, Case{48000, 12000}, Case{96000, 5500},
                        Case{96000, 24000}}) {
    tEllipticLowPass f;
    f.SetStopEdge(c.StopHz, c.Rate);
    const double pass = c.StopHz / f.EdgeRatio();
    const std::vector<double> h = Impulse(f);
    for (double hz = 20; hz <= pass; hz += pass / 61) {
      const double db = ResponseDb(h, hz, c.Rate);
      // Unit gain at DC, the ripple above it.
      EXPECT_GT(db, -0.01) << c.Rate << " Hz, stop " << c.StopHz << ", at " << hz;
      EXPECT_LT(db, tEllipticLowPass::kRippleDb + 0.01) << c.Rate << " Hz, stop " << c.StopHz << ", at " << hz;
    }
    for (double hz = c.StopHz; hz < 0.5 * c.Rate; hz += (0.5 * c.Rate - c.StopHz) / 97) {
      const double db = ResponseDb(h, hz, c.Rate);
      EXPECT_LT(db, tEllipticLowPass::kRippleDb - tEllipticLowPass::kStopDb + 0.01)
          << c.Rate << " Hz, stop " << c.StopHz << ", at " << hz;
    }
  }
  // The steepness that makes it worth its four sections: stop edge within
  // 6 % of the pass edge.
  EXPECT_LT(tEllipticLowPass().EdgeRatio(), 1.06);
}

// A sine runs through the filter while its edge moves: a filter held at
// either edge leaves a pure sine, so whatever comes out well above it is the
// move's own click. A small move (4.4 to 4 kHz under a 1 kHz sine), and one
// over more than two octaves (a quarter of the rate down to 2 kHz under a
// 220 Hz sine, as the octave up's band is found when a section comes in):
// an edge moved in steps of a few samples left a buzz at the step rate
// (-98 and -77 dB).
struct Move {
  const char* Name;
  double FromHz, ToHz, Seconds, SineHz, AboveHz;
  double LimitDb;  // the most a glide may leave above AboveHz, re the sine
};
const Move kMoves[] = {
    {"small", 4400, 4000, 0.05, 1000, 8000, -110},
    {"two octaves", 11025, 2000, 0.2, 220, 2500, -95},
};

double ClickOfAMove(const Move& m, bool glide) {
  constexpr double kRate = 44100;
  tEllipticLowPass f;
  f.SetStopEdge(m.FromHz, kRate);
  std::vector<double> y(static_cast<size_t>(kRate));
  for (size_t i = 0; i < y.size(); ++i) {
    if (i == y.size() / 2) {
      if (glide) {
        f.GlideStopEdge(m.ToHz, kRate, m.Seconds);
      } else {
        f.SetStopEdge(m.ToHz, kRate);
      }
    }
    y[i] = f.Process(0.5 * std::sin(2 * std::numbers::pi * m.SineHz * static_cast<double>(i) / kRate));
  }
  EXPECT_EQ(f.StopEdge(), m.ToHz);  // arrived
  testx::Butterworth(y, kRate, m.AboveHz, true, {0.5098, 0.6013, 0.9000, 2.5629});
  double high = 0;
  for (size_t i = y.size() / 4; i < y.size(); ++i) high = std::max(high, std::fabs(y[i]));
  return 20 * std::log10(std::max(high / 0.5, 1e-30));
}

TEST(EllipticLowPass, AMovedEdgeGlidesWithoutAClick) {
  for (const Move& m : kMoves) {
    const double jump = ClickOfAMove(m, false), glide = ClickOfAMove(m, true);
    EXPECT_LT(glide, m.LimitDb) << m.Name << ", jump " << jump;
    EXPECT_LT(glide, jump - 30.0) << m.Name;
  }
}

TEST(EllipticLowPass, AGlideEndsWhereASetEdgeIs) {
  tEllipticLowPass glided, set;
  glided.SetStopEdge(9000, 48000);
  glided.GlideStopEdge(6000, 48000, 0.02);
  EXPECT_EQ(glided.TargetStopEdge(), 6000.0);
  for (int i = 0; i < 2000; ++i) glided.Process(0.0);
  set.SetStopEdge(6000, 48000);
  for (double hz : {1000.0, 5000.0, 5400.0, 6000.0, 12000.0})
    EXPECT_NEAR(MeasuredDb(glided, hz, 48000), MeasuredDb(set, hz, 48000), 1e-9) << hz;
}

TEST(EllipticLowPass, AnEdgeAtHalfTheRatePassesTheSignalAsItIs) {
  for (double stop : {22050.0, 30000.0, 0.0, -5.0, std::nan("")}) {
    tEllipticLowPass f;
    f.SetStopEdge(stop, 44100);
    for (double x : {0.25, -1.0, 3.5}) EXPECT_EQ(f.Process(x), x) << stop;
  }
}

}  // namespace
}  // namespace tw
