// A signal band-limited offline, as a source made at a lower rate and brought
// up to the test's: a windowed sinc (1023 taps, Kaiser beta 12) whose stop
// band, some 120 dB down, begins just below the top of the band.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace testx {

inline double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// x with nothing left above topHz (the pass band ends some 0.9 % of the rate
// below it), delayed by the filter's 511 samples: its start rises from the
// filter's own tail, so nothing is cut there. (What x has in its last 1023
// samples is cut off; a caller whose x ends in sound ends it in silence.)
inline std::vector<float> BandLimited(const std::vector<float>& x, double topHz, double rate) {
  constexpr int kTaps = 1023;
  constexpr double kBeta = 12.0;
  const double cutoff = topHz / rate - 0.005;  // half the transition below the top
  std::vector<double> h(kTaps);
  for (int j = 0; j < kTaps; ++j) {
    const double m = j - (kTaps - 1) / 2.0;
    const double r = m / ((kTaps - 1) / 2.0);
    const double w = BesselI0(kBeta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(kBeta);
    const double t = 2 * std::numbers::pi * cutoff * m;
    h[static_cast<size_t>(j)] = 2 * cutoff * (m == 0 ? 1.0 : std::sin(t) / t) * w;
  }
  std::vector<float> y(x.size(), 0.0f);
  for (size_t i = 0; i < x.size(); ++i) {
    double sum = 0;
    const size_t taps = std::min<size_t>(kTaps, i + 1);
    for (size_t j = 0; j < taps; ++j) sum += h[j] * x[i - j];
    y[i] = static_cast<float>(sum);
  }
  return y;
}

}  // namespace testx
