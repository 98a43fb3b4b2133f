#pragma once

// Small synthetic voices for the tracking tests: a glottal pulse train (a
// Rosenberg pulse per cycle, its period jittered from cycle to cycle by a
// fixed seed) through two vowel resonators, optionally after a stretch of
// digital silence.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/test_random.h"
#include "common/voice_signals.h"

namespace tw::test {

struct tVoice {
  double Hz = 110.0;     // mean fundamental
  double Jitter = 0.0;   // cycle-to-cycle period jitter, a share (0.01 = 1 %)
  double LeadIn = 0.0;   // seconds of digital silence before the voice
  double Seconds = 1.0;  // length of the voiced part
  double F1 = 700.0;     // vowel resonances in Hz (/a/)
  double F2 = 1200.0;
  double Level = 0.5;  // peak of the voice
  uint32_t Seed = 12345u;
  // A speaking voice's intonation: the fundamental swings this many cents
  // either side of Hz, SwingHz times a second (0: a steady pitch).
  double SwingCents = 0.0;
  double SwingHz = 0.0;
};

inline std::vector<float> MakeVoice(const tVoice& v, double rate) {
  std::vector<float> out(static_cast<size_t>((v.LeadIn + v.Seconds) * rate), 0.0f);
  testx::tResonator f1(v.F1, 90.0, rate), f2(v.F2, 110.0, rate);
  testx::tTestRandom random(v.Seed);
  auto uniform = [&random] { return random.Signed(); };
  size_t i = static_cast<size_t>(v.LeadIn * rate);
  double t = 0;  // position inside the current cycle, in samples
  // The mean period at sample j (the swing starts with the voice).
  auto mean = [&](size_t j) {
    const double time = static_cast<double>(j) / rate - v.LeadIn;
    return rate / (v.Hz * std::pow(2.0, v.SwingCents / 1200.0 * std::sin(2 * std::numbers::pi * v.SwingHz * time)));
  };
  double period = mean(i);
  double previous = 0;
  for (; i < out.size(); ++i) {
    const double open = 0.6 * period;  // the opening and closing phase of the glottis
    const double phase = t / open;
    double g = 0;
    if (phase < 0.66) {
      g = 0.5 * (1 - std::cos(std::numbers::pi * phase / 0.66));
    } else if (phase < 1.0) {
      g = std::cos(0.5 * std::numbers::pi * (phase - 0.66) / 0.34);
    }
    // The flow's derivative excites the vocal tract (no DC reaches it).
    out[i] = static_cast<float>(f2.Process(f1.Process(g - previous)));
    previous = g;
    t += 1;
    if (t >= period) {
      t -= period;
      period = mean(i) * (1 + v.Jitter * uniform());
    }
  }
  float peak = 0;
  for (float x : out) peak = std::max(peak, std::fabs(x));
  if (peak > 0) {
    for (float& x : out) x = static_cast<float>(x * v.Level / peak);
  }
  return out;
}

}  // namespace tw::test
