// A crossfade whose fading voices go on at their live voices' places (a new
// timing, new dynamics: the swings of the vibrato carry on) runs each pair
// of voices in one pass, reading the ring at both voices' taps. That must be
// the very sum of running the two sets one after the other: lane by lane,
// every parameter moving as a host's automation moves it, the output is
// compared bit for bit with the same render made with pairing off.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/first_difference.h"
#include "common/swelling_saw.h"
#include "common/throngwell_inspector.h"
#include "common/wave_record.h"
#include "effect/throngwell.h"
#include "platform/random.h"
#include "throngwell/parameters.h"

namespace tw {
namespace {

using enum throngwell::ParameterIndex;
using Settings = std::vector<std::pair<int32_t, float>>;

const Settings kDefaults{};
const Settings kBua{{kClones, 1.0f}, {kSplit, 1.0f}, {kUnisonFormants, 0.8f}};

enum class Pairs { Some, None, Either };

struct Case {
  const char* Name;
  const Settings* Setting;
  int32_t Parameter;
  float Low, High;
  bool Toggle;  // a switch: low and high in turns, a few blocks each
  Pairs Expect;
};

// The lanes that crossfade. Their fading voices share the live ones' places
// where only delays, rings, dynamics or gains changed; a new clone count
// never does (the sets differ in size), and the others only at times.
const Case kCases[] = {
    {"timing", &kDefaults, kTiming, 0.2f, 0.8f, false, Pairs::Some},
    {"dynamics_depth", &kDefaults, kDynamicsDepth, 0.3f, 0.7f, false, Pairs::Some},
    {"dynamics_rate", &kDefaults, kDynamicsRate, 0.2f, 0.9f, false, Pairs::Some},
    {"dynamics_random", &kDefaults, kDynamicsRandom, 0.0f, 1.0f, true, Pairs::Some},
    {"vibrato_random", &kDefaults, kVibratoRandom, 0.0f, 1.0f, true, Pairs::Either},
    {"section", &kDefaults, kSection, 0.0f, 1.0f, false, Pairs::Either},
    {"split", &kDefaults, kSplit, 0.0f, 1.0f, false, Pairs::Either},
    {"clones", &kDefaults, kClones, 0.3f, 0.7f, false, Pairs::None},
    {"bua_timing", &kBua, kTiming, 0.2f, 0.8f, false, Pairs::Some},
    {"bua_dynamics_rate", &kBua, kDynamicsRate, 0.2f, 0.9f, false, Pairs::Some},
};

struct Rendered {
  std::vector<float> Out;
  uint64_t Paired = 0;
};

// 0.6 s of a 200 Hz sawtooth with a slow swell; from 0.1 s on the lane gets
// a new value before every block. The random sequence is set first, so that
// both renders vary their clones and take their random turns alike.
Rendered Render(const Case& c, uint32_t rate, int32_t block, bool pair) {
  SetRandomState(20261226u);
  tThrongwell e;
  Inspect(e).SetPairFading(pair);
  e.SetInputFormat(test::StereoFormat(rate).data());
  for (const auto& [index, value] : *c.Setting) e.SetParameter(index, value);
  e.StartTransform();
  const size_t frames = static_cast<size_t>(rate) * 6 / 10;
  std::vector<float> out(2 * frames);
  test::FillSwellingSaw(out, rate);
  const size_t from = rate / 10;
  size_t k = 0;
  for (size_t at = 0; at < frames; at += static_cast<size_t>(block)) {
    if (at >= from) {
      const double share = static_cast<double>(at - from) / static_cast<double>(frames - from);
      const float v =
          c.Toggle ? ((k++ / 6) % 2 == 0 ? c.High : c.Low) : static_cast<float>(c.Low + (c.High - c.Low) * share);
      e.SetParameter(c.Parameter, v);
    }
    e.TransformInPlace(out.data() + 2 * at, static_cast<int32_t>(std::min<size_t>(block, frames - at)));
  }
  return {std::move(out), Inspect(e).PairedStretches()};
}

using test::FirstDifference;

class PairedFading : public ::testing::TestWithParam<Case> {};

TEST_P(PairedFading, GivesTheSumsOfTheTwoSetsRunOneAfterTheOther) {
  const Case& c = GetParam();
  for (uint32_t rate : {44100u, 96000u}) {
    for (int32_t block : {16, 64, 512}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(block) + "-frame blocks");
      const Rendered paired = Render(c, rate, block, true);
      const Rendered apart = Render(c, rate, block, false);
      EXPECT_EQ(apart.Paired, 0u);
      EXPECT_EQ(FirstDifference(paired.Out, apart.Out), -1);
      if (c.Expect == Pairs::Some) {
        EXPECT_GT(paired.Paired, 0u);
      } else if (c.Expect == Pairs::None) {
        EXPECT_EQ(paired.Paired, 0u);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lanes, PairedFading, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& lane) { return std::string(lane.param.Name); });

}  // namespace
}  // namespace tw
