#pragma once

// How loud a control change clicks: a stereo output recorded around one
// change is compared with the steady second before it and the steady second
// after it (once settled). Two measures, either of which a click shows:
// - the largest step between two consecutive samples of a channel;
// - the energy above 5 kHz in any 5 ms window (an eighth-order Butterworth
//   high-pass, four biquads, run over each channel).
// A change passes when, around it, the largest step stays within 1.5 times
// the larger of the two steady seconds' largest steps and the largest window
// energy within 6 dB of the larger of theirs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace tw::test {

struct tSpan {
  size_t From, To;  // frames [from, to)
};

struct tClickMeasure {
  double Step = 0;      // largest step between consecutive samples
  double HfEnergy = 0;  // largest energy above 5 kHz in a 5 ms window
  size_t StepAt = 0, HfAt = 0;  // frames where they are
};

// The high-pass output of one channel of an interleaved stereo signal.
inline std::vector<double> HighPassed(const std::vector<float>& stereo, int channel, double rate) {
  const size_t frames = stereo.size() / 2;
  std::vector<double> y(frames);
  for (size_t i = 0; i < frames; ++i) y[i] = stereo[2 * i + static_cast<size_t>(channel)];
  const double k = std::tan(M_PI * 5000.0 / rate);
  for (int stage = 0; stage < 4; ++stage) {
    // Butterworth pole pairs of an eighth-order filter: q = 1 / (2 sin(theta)).
    const double theta = M_PI * (2.0 * stage + 1.0) / 16.0;
    const double q = 1.0 / (2.0 * std::sin(theta));
    const double norm = 1.0 / (1.0 + k / q + k * k);
    const double b0 = norm, b1 = -2.0 * norm, b2 = norm;
    const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : y) {
      const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = out;
      v = out;
    }
  }
  return y;
}

// Both measures over a span of frames of an interleaved stereo signal
// (windows hop by a quarter of their length and lie wholly inside the span).
inline tClickMeasure Measure(const std::vector<float>& stereo, double rate, tSpan span) {
  tClickMeasure m;
  for (size_t i = std::max<size_t>(span.From, 1); i < span.To; ++i)
    for (size_t c = 0; c < 2; ++c) {
      const double step = std::fabs(static_cast<double>(stereo[2 * i + c]) - stereo[2 * (i - 1) + c]);
      if (step > m.Step) {
        m.Step = step;
        m.StepAt = i;
      }
    }
  const size_t window = static_cast<size_t>(std::lround(0.005 * rate));
  for (int c = 0; c < 2; ++c) {
    const std::vector<double> hp = HighPassed(stereo, c, rate);
    for (size_t at = span.From; at + window <= span.To; at += window / 4) {
      double e = 0;
      for (size_t i = at; i < at + window; ++i) e += hp[i] * hp[i];
      if (e > m.HfEnergy) {
        m.HfEnergy = e;
        m.HfAt = at;
      }
    }
  }
  return m;
}

struct tClickVerdict {
  tClickMeasure Before, Around, After;
  double StepRatio() const { return Around.Step / std::max({Before.Step, After.Step, 1e-12}); }
  // In dB above the larger steady state (the floor keeps silence comparable).
  double HfExcessDb() const {
    return 10.0 * std::log10(std::max(Around.HfEnergy, 1e-18) / std::max({Before.HfEnergy, After.HfEnergy, 1e-18}));
  }
  bool Passes() const { return StepRatio() <= 1.5 && HfExcessDb() <= 6.0; }
  // Where the worst of the span lies, in ms after `origin`.
  std::string Where(size_t origin, double rate) const {
    auto ms = [&](size_t at) { return std::to_string(1000.0 * (static_cast<double>(at) - static_cast<double>(origin)) / rate); };
    return " (largest step at " + ms(Around.StepAt) + " ms, largest energy at " + ms(Around.HfAt) + " ms)";
  }
  std::string Describe() const {
    return "step " + std::to_string(Around.Step) + " against steady " + std::to_string(Before.Step) + " / " +
           std::to_string(After.Step) + " (x" + std::to_string(StepRatio()) + "), energy above 5 kHz +" +
           std::to_string(HfExcessDb()) + " dB";
  }
};

// The verdict for a change at frame `change` of a recording that holds a
// steady second before it and, from `settled` on, a steady second after it;
// `around` is the span checked for clicks.
inline tClickVerdict Judge(const std::vector<float>& stereo, double rate, size_t change, tSpan around,
                           size_t settled) {
  const size_t second = static_cast<size_t>(rate);
  if (change < second || settled + second > stereo.size() / 2 || around.To > stereo.size() / 2) {
    ADD_FAILURE() << "the recording does not hold the spans measured";
    return {};
  }
  tClickVerdict v;
  v.Before = Measure(stereo, rate, {change - second, change});
  v.Around = Measure(stereo, rate, around);
  v.After = Measure(stereo, rate, {settled, settled + second});
  return v;
}

}  // namespace tw::test
