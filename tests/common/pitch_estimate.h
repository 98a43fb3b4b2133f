#pragma once

// The pitch of a steady stretch of output, for the tests and reports that
// check which octave a section sings in.

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace tw::test {

// Fundamental of a steady signal by normalised autocorrelation over the whole
// span: the shortest lag whose correlation comes within 10 % of the best one
// (so that two periods are not mistaken for one), refined by a parabola
// through its neighbours. Lags run from rate / maxHz to rate / minHz; 0 when
// no peak is found.
inline double EstimatePitch(std::span<const float> x, double rate, double minHz = 50, double maxHz = 1200) {
  const int lo = static_cast<int>(rate / maxHz), hi = static_cast<int>(rate / minHz);
  if (lo < 2 || x.size() <= static_cast<size_t>(hi) + 2) return 0;
  const size_t n = x.size() - hi - 1;
  std::vector<double> r(hi + 2, 0.0);
  for (int lag = lo - 1; lag <= hi + 1; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < n; ++i) {
      xy += x[i] * x[i + lag];
      xx += x[i] * x[i];
      yy += x[i + lag] * x[i + lag];
    }
    r[lag] = xy / std::sqrt(xx * yy + 1e-30);
  }
  double best = 0;
  for (int lag = lo; lag <= hi; ++lag) best = std::max(best, r[lag]);
  for (int lag = lo; lag <= hi; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double d = a - 2 * b + c;
      const double shift = d != 0 ? 0.5 * (a - c) / d : 0.0;
      return rate / (lag + shift);
    }
  }
  return 0;
}

}  // namespace tw::test
