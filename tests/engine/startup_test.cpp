// A voice that begins after digital silence is heard at once: no section
// waits out a cycle that spans the silent lead-in, whatever its length.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ensemble_engine.h"

namespace tw {
namespace {

enum class Pulse { Impulse, Flow };

// A 110 Hz glottal pulse train after leadIn seconds of zeros: single-sample
// impulses, or a raised-cosine flow pulse open for 60 % of the cycle.
std::vector<float> PulseAfterSilence(Pulse kind, double leadIn, int32_t rate) {
  std::vector<float> v(static_cast<size_t>((leadIn + 0.5) * rate), 0.0f);
  const double period = rate / 110.0;
  const size_t onset = static_cast<size_t>(leadIn * rate);
  for (size_t i = onset; i < v.size(); ++i) {
    const double t = std::fmod(static_cast<double>(i - onset), period) / period;
    if (kind == Pulse::Impulse) {
      v[i] = t < 1.0 / period ? 0.8f : 0.0f;
    } else {
      const double g = t < 0.4 ? 0.5 * (1 - std::cos(std::numbers::pi * t / 0.4))
                               : (t < 0.6 ? std::cos(0.5 * std::numbers::pi * (t - 0.4) / 0.2) : 0);
      v[i] = static_cast<float>(0.5 * g);
    }
  }
  return v;
}

TEST(StartUp, SectionsSoundSoonAfterASilentLeadIn) {
  enum Section { kBass, kUnison, kAlto };
  const char* const names[] = {"bass", "shifted unison", "alto"};
  const double limitMs = 40.0;  // the first cycles, not the lead-in
  for (int32_t rate : {44100, 48000}) {
    for (Pulse kind : {Pulse::Impulse, Pulse::Flow}) {
      for (double leadIn : {0.1, 0.3, 0.6}) {
        const std::vector<float> input = PulseAfterSilence(kind, leadIn, rate);
        const size_t onset = static_cast<size_t>(leadIn * rate);
        for (int section : {kBass, kUnison, kAlto}) {
          tEnsembleEngine e;
          // The formants of the preset "Monks" for the bass.
          e.RequestSettings(rate, {1.6f, 0.8f, 8000.0f, 0.05f, 0.8f}, {0.85f, 0.8f, 8000.0f, 0.05f, 0.8f},
                            {0.57f, 1.5f, 8000.0f, 0.05f, 0.8f});
          e.BeginBlock(section == kBass, section == kUnison, section == kAlto);
          size_t heard = input.size();
          for (size_t i = 0; i < input.size(); ++i) {
            const tEnsembleEngine::Out o = e.Process(input[i]);
            // Once the shifter has primed, its unison output is the replayed
            // cycles; before, its head reads the ring as it is written.
            const float y = section == kBass ? o.Bass : (section == kUnison ? o.Unison : o.Alto);
            if (i >= onset && std::fabs(y) > 0.01f && e.FormantShifter().CyclePoints.Primed) {
              heard = i;
              break;
            }
          }
          const double ms = 1000.0 * (static_cast<double>(heard) - static_cast<double>(onset)) / rate;
          EXPECT_LE(ms, limitMs) << names[section] << " at " << rate << " Hz, lead-in " << leadIn << " s, "
                                 << (kind == Pulse::Impulse ? "impulses" : "flow pulses");
        }
      }
    }
  }
}

}  // namespace
}  // namespace tw
