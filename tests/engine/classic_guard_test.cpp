// The Classic tracking mode is what the Windows library runs and what stored
// sessions were made with, so its output must not drift: every sample of the
// three sections on a few small inputs is hashed and compared with the hash
// this engine gave when the mode was frozen. A change to the engine that moves
// even one bit of Classic's output fails here; a deliberate change to Classic
// must replace the recorded hashes and say why.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ensemble_engine.h"
#include "voice_fixture.h"

namespace tw {
namespace {

uint64_t Fnv1a(uint64_t h, float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  for (int i = 0; i < 4; ++i) {
    h ^= (bits >> (8 * i)) & 0xffu;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::vector<float> Sine(double hz, int32_t rate, double seconds) {
  std::vector<float> v(static_cast<size_t>(seconds * rate));
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate));
  return v;
}

struct GuardCase {
  const char* Name;
  int32_t Rate;
  std::vector<float> Input;
  uint64_t Expected;
};

// The three sections of the default formant settings, all on, a sample at a
// time and a block at a time (which must agree bit for bit anyway).
uint64_t HashClassic(const std::vector<float>& input, int32_t rate, bool blocks) {
  tEnsembleEngine e;
  e.RequestSettings(rate, {1.76f, 0.8f, 8000.0f, 0.05f, 0.8f}, {0.85f, 0.8f, 8000.0f, 0.05f, 0.8f},
                    {0.57f, 1.5f, 8000.0f, 0.05f, 0.8f});
  uint64_t h = 0xcbf29ce484222325ull;
  constexpr size_t kBlock = 64;
  std::vector<float> bass(kBlock), unison(kBlock), alto(kBlock);
  for (size_t at = 0; at < input.size(); at += kBlock) {
    const size_t n = std::min(kBlock, input.size() - at);
    e.BeginBlock(true, true, true);
    if (blocks) {
      e.ProcessBlock(input.data() + at, static_cast<int32_t>(n), bass.data(), unison.data(), alto.data());
    } else {
      for (size_t i = 0; i < n; ++i) {
        const tEnsembleEngine::Out o = e.Process(input[at + i]);
        bass[i] = o.Bass;
        unison[i] = o.Unison;
        alto[i] = o.Alto;
      }
    }
    for (size_t i = 0; i < n; ++i) h = Fnv1a(Fnv1a(Fnv1a(h, bass[i]), unison[i]), alto[i]);
  }
  return h;
}

TEST(ClassicGuard, OutputStaysBitIdentical) {
  test::tVoice jittered;
  jittered.Hz = 110.0;
  jittered.Jitter = 0.02;
  jittered.Seconds = 0.8;
  test::tVoice female;
  female.Hz = 247.0;
  female.Jitter = 0.01;
  female.Seconds = 0.6;
  female.F1 = 850.0;
  female.F2 = 1400.0;
  const GuardCase cases[] = {
      {"jittered 110 Hz /a/ at 44.1 kHz", 44100, test::MakeVoice(jittered, 44100), 0x624773d10d7191e1ull},
      {"247 Hz /a/ at 48 kHz", 48000, test::MakeVoice(female, 48000), 0xec5beb1a4614e6e2ull},
      {"220 Hz sine at 44.1 kHz", 44100, Sine(220.0, 44100, 0.5), 0x2f17c6bfa910eefcull},
  };
  for (const GuardCase& c : cases) {
    const uint64_t bySample = HashClassic(c.Input, c.Rate, false);
    const uint64_t byBlock = HashClassic(c.Input, c.Rate, true);
    EXPECT_EQ(bySample, byBlock) << c.Name;
    EXPECT_EQ(bySample, c.Expected) << c.Name;
  }
}

}  // namespace
}  // namespace tw
