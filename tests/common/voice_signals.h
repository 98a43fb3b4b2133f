// Pieces of synthetic voices and one measure of them that the tracking tests
// and the quality and performance reports share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace testx {

// A vowel resonance: a two-pole filter at hz with bandwidth bw (both in Hz),
// unit gain at DC.
struct tResonator {
  double A1 = 0, A2 = 0, G = 1, Y1 = 0, Y2 = 0;
  tResonator(double hz, double bw, double rate) {
    const double r = std::exp(-std::numbers::pi * bw / rate);
    A1 = 2 * r * std::cos(2 * std::numbers::pi * hz / rate);
    A2 = -r * r;
    G = 1 - A1 - A2;
  }
  double Process(double x) {
    const double y = G * x + A1 * Y1 + A2 * Y2;
    Y2 = Y1;
    Y1 = y;
    return y;
  }
};

// A Butterworth filter as a cascade of biquads (one per q, e.g. {0.5412,
// 1.3066} for fourth order), high- or low-pass at cornerHz, run in place.
inline void Butterworth(std::vector<double>& x, double rate, double cornerHz, bool highPass,
                        std::initializer_list<double> qs) {
  for (double q : qs) {
    const double w = 2 * std::numbers::pi * cornerHz / rate, alpha = std::sin(w) / (2 * q), c = std::cos(w),
                 a0 = 1 + alpha;
    const double b0 = (highPass ? 1 + c : 1 - c) / 2 / a0, b1 = highPass ? -(1 + c) / a0 : (1 - c) / a0,
                 a1 = -2 * c / a0, a2 = (1 - alpha) / a0;
    double z1 = 0, z2 = 0;
    for (double& v : x) {
      const double o = b0 * v + z1;
      z1 = b1 * v - a1 * o + z2;
      z2 = b0 * v - a2 * o;
      v = o;
    }
  }
}

// How loud the clicks at cycle joins are, in dB against the signal's peak:
// the peak after a fourth-order Butterworth high-pass at 6 kHz, from `from`
// on (after the tracking has settled). On a low sine nothing is left there
// but what the joins add.
inline double ClickDb(const std::vector<float>& y, double rate, size_t from) {
  std::vector<double> x(y.begin(), y.end());
  Butterworth(x, rate, 6000, true, {0.5412, 1.3066});
  double high = 0, peak = 0;
  for (size_t i = from; i < y.size(); ++i) {
    high = std::max(high, std::fabs(x[i]));
    peak = std::max(peak, static_cast<double>(std::fabs(y[i])));
  }
  return 20 * std::log10(std::max(high / peak, 1e-30));
}

}  // namespace testx
