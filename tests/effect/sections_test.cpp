// The three sections sing where they should: the bass an octave below the
// solo voice, the alto an octave above, the unison at its pitch, measured on
// the rendered stereo output.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/pitch_estimate.h"
#include "common/throngwell_inspector.h"
#include "common/wave_record.h"
#include "effect/throngwell.h"

namespace tw {
namespace {

using test::EstimatePitch;

struct Rendered {
  std::vector<float> Mono;  // left + right, after the clones have all come in
  uint64_t EngineBlocks;
  TrackingMode Tracking;  // what the engine ran
};

Rendered RenderSawtooth(int32_t split, float unisonFormants, double hz = 220, uint32_t rate = 44100,
                        float tracking = 0.0f) {
  tThrongwell e;
  e.SetInputFormat(test::StereoFormat(rate).data());
  e.SetParameter(kTracking, tracking);
  e.SetParameter(kSplit, split / 5.0f);
  e.SetParameter(kUnisonFormants, unisonFormants);
  e.SetParameter(kVibratoDepth, 0.0f);  // hold every clone at the section's own pitch
  e.SetParameter(kDynamicsDepth, 0.0f);
  const int32_t block = 512;
  const size_t total = static_cast<size_t>(rate * 1.5);
  std::vector<float> buffer(2 * block);
  Rendered out;
  double phase = 0;
  for (size_t at = 0; at < total; at += block) {
    for (int32_t k = 0; k < block; ++k) {
      buffer[2 * k] = static_cast<float>(0.8 * (phase - 0.5));
      phase = std::fmod(phase + hz / rate, 1.0);
    }
    e.TransformInPlace(buffer.data(), block);
    if (at >= rate / 2)
      for (int32_t k = 0; k < block; ++k) out.Mono.push_back(buffer[2 * k] + buffer[2 * k + 1]);
  }
  out.EngineBlocks = Inspect(e).EngineBlocks();
  out.Tracking = Inspect(e).EngineTracking();
  return out;
}

TEST(Sections, EachSectionSingsAtItsOctave) {
  struct Case {
    const char* Name;
    int32_t Split;
    float UnisonFormants;
    double ExpectedHz;
  };
  const Case cases[] = {
      {"Bass", smBass, 0.5f, 110.0},
      {"Alto", smAlto, 0.5f, 440.0},
      {"Unison, shifted formants", smUnison, 0.9f, 220.0},
  };
  // Both trackings (the spare slot 21: below 0.5 Classic, else Refined).
  for (const float tracking : {0.0f, 1.0f}) {
    for (const Case& c : cases) {
      const Rendered r = RenderSawtooth(c.Split, c.UnisonFormants, 220, 44100, tracking);
      const double hz = EstimatePitch(r.Mono, 44100);
      EXPECT_NEAR(hz, c.ExpectedHz, 0.02 * c.ExpectedHz) << c.Name << ", tracking " << tracking;
      EXPECT_GT(r.EngineBlocks, 0u) << c.Name;
      EXPECT_EQ(r.Tracking, tracking >= 0.5f ? tmRefined : tmClassic) << c.Name;
    }
  }
}

TEST(Sections, UnshiftedUnisonNeverCallsTheEngine) {
  const Rendered r = RenderSawtooth(smUnison, 0.5f);
  EXPECT_NEAR(EstimatePitch(r.Mono, 44100), 220.0, 0.02 * 220.0);
  EXPECT_EQ(r.EngineBlocks, 0u);
}

TEST(Sections, BassHoldsItsOctaveAtOtherRates) {
  for (uint32_t rate : {48000u, 96000u}) {
    const Rendered r = RenderSawtooth(smBass, 0.5f, 220, rate);
    EXPECT_NEAR(EstimatePitch(r.Mono, rate), 110.0, 0.02 * 110.0) << rate;
  }
}

}  // namespace
}  // namespace tw
