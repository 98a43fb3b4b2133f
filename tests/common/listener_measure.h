#pragma once

// What a listener hears of a stretch of output, measured the same way for
// every test of continuous changes:
// - the pitch cycle by cycle (upward zero crossings of a tone, interpolated)
//   and its fast modulation: how far the pitch moves faster than about 30 Hz
//   (a vibrato of a few hertz is not fast; a restart every block is);
// - the pitch in windows of 46 ms (normalised autocorrelation), for signals
//   whose cycles are not clean (the octave sections);
// - the level in short windows (10 ms), and the mean (a DC offset);
// - the largest step and the energy above 5 kHz (click_measure.h).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <span>
#include <vector>

#include "common/click_measure.h"
#include "common/pitch_estimate.h"

namespace tw::test {

// One channel of an interleaved stereo signal, frames [from, to).
inline std::vector<float> Channel(const std::vector<float>& stereo, int channel, tSpan span) {
  std::vector<float> out;
  out.reserve(span.To - span.From);
  for (size_t i = span.From; i < span.To && 2 * i + 1 < stereo.size(); ++i)
    out.push_back(stereo[2 * i + static_cast<size_t>(channel)]);
  return out;
}

// The pitch in Hz of every cycle of a tone, from one upward zero crossing
// to the next (crossings placed by linear interpolation).
inline std::vector<double> CyclePitch(std::span<const float> x, double rate) {
  std::vector<double> crossings;
  for (size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double a = x[i - 1], b = x[i];
      crossings.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
  std::vector<double> hz;
  for (size_t k = 1; k < crossings.size(); ++k) hz.push_back(rate / (crossings[k] - crossings[k - 1]));
  return hz;
}

// Fast pitch modulation in cents (RMS): each cycle's pitch against the
// average of the cycles around it within about 30 ms, which follows any
// vibrato of a few hertz and leaves what moves faster.
inline double FlutterCents(std::span<const float> x, double rate) {
  const std::vector<double> hz = CyclePitch(x, rate);
  if (hz.size() < 8) return 1e9;
  const double mean = std::accumulate(hz.begin(), hz.end(), 0.0) / static_cast<double>(hz.size());
  const int32_t half = std::max(1, static_cast<int32_t>(std::lround(0.015 * mean)));
  double sum = 0;
  size_t count = 0;
  for (size_t k = static_cast<size_t>(half); k + static_cast<size_t>(half) < hz.size(); ++k) {
    double around = 0;
    for (int32_t j = -half; j <= half; ++j) around += hz[k + static_cast<size_t>(j)];
    around /= 2 * half + 1;
    const double cents = 1200.0 * std::log2(hz[k] / around);
    sum += cents * cents;
    ++count;
  }
  return count ? std::sqrt(sum / static_cast<double>(count)) : 1e9;
}

// The pitch of each window of `seconds` (0 where none is found).
inline std::vector<double> WindowPitch(std::span<const float> x, double rate, double seconds, double minHz,
                                       double maxHz) {
  const size_t window = static_cast<size_t>(seconds * rate);
  std::vector<double> hz;
  for (size_t at = 0; at + window <= x.size(); at += window) hz.push_back(EstimatePitch(x.subspan(at, window), rate, minHz, maxHz));
  return hz;
}

// The share of windows whose pitches agree within `cents` (both found).
inline double AgreeingShare(const std::vector<double>& a, const std::vector<double>& b, double cents) {
  const size_t n = std::min(a.size(), b.size());
  size_t agree = 0;
  for (size_t k = 0; k < n; ++k)
    if (a[k] > 0 && b[k] > 0 && std::fabs(1200.0 * std::log2(a[k] / b[k])) <= cents) ++agree;
  return n ? static_cast<double>(agree) / static_cast<double>(n) : 0.0;
}

// The RMS level in dB of each window of `seconds` of both channels.
inline std::vector<double> WindowLevelsDb(const std::vector<float>& stereo, double rate, tSpan span, double seconds) {
  const size_t window = static_cast<size_t>(seconds * rate);
  std::vector<double> db;
  for (size_t at = span.From; at + window <= span.To; at += window) {
    double e = 0;
    for (size_t i = at; i < at + window; ++i)
      e += static_cast<double>(stereo[2 * i]) * stereo[2 * i] + static_cast<double>(stereo[2 * i + 1]) * stereo[2 * i + 1];
    db.push_back(10.0 * std::log10(e / (2.0 * static_cast<double>(window)) + 1e-30));
  }
  return db;
}

// The mean of a signal against its RMS: 0 for a signal without DC, 1 for a
// constant.
inline double DcShare(std::span<const float> x) {
  double sum = 0, squares = 0;
  for (float v : x) {
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  const double n = static_cast<double>(std::max<size_t>(x.size(), 1));
  return std::fabs(sum / n) / std::sqrt(squares / n + 1e-30);
}

// Clicks of a span against the steady spans before and after it, with the
// thresholds of click_measure.h (1.5 times the step, 6 dB above 5 kHz).
inline tClickVerdict JudgeSpans(const std::vector<float>& stereo, double rate, tSpan before, tSpan around,
                                tSpan after) {
  tClickVerdict v;
  v.Before = Measure(stereo, rate, before);
  v.Around = Measure(stereo, rate, around);
  v.After = Measure(stereo, rate, after);
  return v;
}

}  // namespace tw::test
