// What a block skips when a snapshot it takes leaves the voices as they are.
//
// A snapshot that waits on the audio thread (a crossfade runs or rests, new
// vibrato tables rest) is followed by newer ones, each published after the
// waiting one but taken against the one in use. The set-up side compares each
// new snapshot with both, and a block takes whichever comparison matches the
// snapshot it uses. Taken so, every lane must sound bit for bit as with the
// audio thread comparing every snapshot itself, also where the two
// comparisons differ (a value that goes back to the one in use while another
// waits).
//
// A snapshot that moves only block gains, or clone gains while the voices
// hold the spread's basis, writes no voice: the voices keep their plan
// across it, and across the stretches of a glide. Every lane must sound bit
// for bit as with the plan dropped at every snapshot and glide stretch.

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
const Settings kRandomVibrato{{kVibratoRandom, 1.0f}};

// A lane: a ramp from Low to High, or (Toggle) Low and High in turns every
// Every blocks; with Second >= 0 that parameter steps between SecondLow and
// SecondHigh every 9 blocks beside it.
struct Case {
  const char* Name;
  const Settings* Setting;
  int32_t Parameter;
  float Low, High;
  bool Toggle;
  int32_t Every;
  int32_t Second = -1;
  float SecondLow = 0, SecondHigh = 0;
};

const Case kCases[] = {
    {"vibrato_rate", &kDefaults, kVibratoRate, 0.3f, 0.6f, false, 1},
    {"vibrato_depth", &kDefaults, kVibratoDepth, 0.2f, 0.8f, false, 1},
    {"vibrato_rate_back_and_forth", &kDefaults, kVibratoRate, 0.50f, 0.505f, true, 1},
    {"timing_back_and_forth", &kDefaults, kTiming, 0.3f, 0.5f, true, 1},
    {"timing_every_third", &kDefaults, kTiming, 0.3f, 0.5f, true, 3},
    {"dynamics_random", &kDefaults, kDynamicsRandom, 0.0f, 1.0f, true, 2},
    {"rate_beside_timing", &kDefaults, kVibratoRate, 0.3f, 0.6f, false, 1, kTiming, 0.3f, 0.5f},
    {"focus_beside_section", &kDefaults, kFocus, 0.1f, 0.9f, false, 1, kSection, 0.0f, 1.0f},
    {"bua_rate_beside_timing", &kBua, kVibratoRate, 0.3f, 0.6f, false, 1, kTiming, 0.3f, 0.5f},
};

struct Rendered {
  std::vector<float> Out;
  uint64_t FromInUse = 0;
};

// 0.5 s of a 200 Hz sawtooth with a slow swell; from 0.05 s on the lane gets
// a new value before every block. The random sequence is set first, so that
// both renders take their random turns alike.
enum class Switch { KnownChanges, KeepPlan };

Rendered Render(const Case& c, uint32_t rate, int32_t block, Switch which, bool on) {
  SetRandomState(20261226u);
  tThrongwell e;
  if (which == Switch::KnownChanges) Inspect(e).SetKnownChanges(on);
  else Inspect(e).SetKeepPlan(on);
  e.SetInputFormat(test::StereoFormat(rate).data());
  for (const auto& [index, value] : *c.Setting) e.SetParameter(index, value);
  e.StartTransform();
  const size_t frames = static_cast<size_t>(rate) / 2;
  std::vector<float> out(2 * frames);
  test::FillSwellingSaw(out, rate);
  const size_t from = rate / 20;
  size_t k = 0;
  for (size_t at = 0; at < frames; at += static_cast<size_t>(block)) {
    if (at >= from) {
      const double share = static_cast<double>(at - from) / static_cast<double>(frames - from);
      const bool high = (k / static_cast<size_t>(c.Every)) % 2 == 1;
      e.SetParameter(c.Parameter, c.Toggle ? (high ? c.High : c.Low)
                                           : static_cast<float>(c.Low + (c.High - c.Low) * share));
      if (c.Second >= 0) e.SetParameter(c.Second, (k / 9) % 2 == 1 ? c.SecondHigh : c.SecondLow);
      ++k;
    }
    e.TransformInPlace(out.data() + 2 * at, static_cast<int32_t>(std::min<size_t>(block, frames - at)));
  }
  return {std::move(out), Inspect(e).ChangesFromInUse()};
}

using test::FirstDifference;

class KnownChanges : public ::testing::TestWithParam<Case> {};

TEST_P(KnownChanges, SoundAsTheAudioThreadsOwnComparisons) {
  const Case& c = GetParam();
  uint64_t fromInUse = 0;
  for (uint32_t rate : {44100u, 96000u}) {
    for (int32_t block : {16, 64, 512}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(block) + "-frame blocks");
      const Rendered known = Render(c, rate, block, Switch::KnownChanges, true);
      const Rendered own = Render(c, rate, block, Switch::KnownChanges, false);
      EXPECT_EQ(own.FromInUse, 0u);
      EXPECT_EQ(FirstDifference(known.Out, own.Out), -1);
      fromInUse += known.FromInUse;
    }
  }
  // Every lane holds snapshots back at some block size: the comparison
  // against the one in use served.
  EXPECT_GT(fromInUse, 0u);
}

INSTANTIATE_TEST_SUITE_P(Lanes, KnownChanges, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& lane) { return std::string(lane.param.Name); });

// The lanes that glide with one set of voices (gains, the spread, the vibrato
// tables), and some that crossfade, where the live voices run on their own
// beside the fading ones.
const Case kPlanCases[] = {
    {"focus", &kDefaults, kFocus, 0.1f, 0.9f, false, 1},
    {"balance", &kDefaults, kBalance, 0.1f, 0.9f, false, 1},
    {"focus_beside_mix", &kDefaults, kFocus, 0.1f, 0.9f, false, 1, kMix, 0.3f, 0.7f},
    {"mix", &kDefaults, kMix, 0.2f, 0.9f, false, 1},
    {"gain", &kDefaults, kGain, 0.3f, 0.7f, false, 1},
    {"unison_level", &kDefaults, kUnisonLevel, 0.2f, 0.8f, false, 1},
    {"dry_delay", &kDefaults, kDryDelay, 0.2f, 0.8f, false, 1},
    {"vibrato_depth", &kDefaults, kVibratoDepth, 0.2f, 0.8f, false, 1},
    {"vibrato_rate_beside_gain", &kDefaults, kVibratoRate, 0.3f, 0.6f, false, 1, kGain, 0.4f, 0.6f},
    {"random_vibrato_depth", &kRandomVibrato, kVibratoDepth, 0.2f, 0.8f, false, 1},
    {"clones", &kDefaults, kClones, 0.3f, 0.7f, false, 1},
    {"timing_beside_balance", &kDefaults, kTiming, 0.3f, 0.5f, true, 4, kBalance, 0.2f, 0.8f},
    {"bua_bass_level", &kBua, kBassLevel, 0.2f, 0.8f, false, 1},
    {"bua_focus", &kBua, kFocus, 0.1f, 0.9f, false, 1},
};

class KeptPlan : public ::testing::TestWithParam<Case> {};

TEST_P(KeptPlan, SoundsAsAPlanDroppedAtEverySnapshot) {
  const Case& c = GetParam();
  for (uint32_t rate : {44100u, 96000u}) {
    for (int32_t block : {16, 64, 512}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(block) + "-frame blocks");
      const Rendered kept = Render(c, rate, block, Switch::KeepPlan, true);
      const Rendered dropped = Render(c, rate, block, Switch::KeepPlan, false);
      EXPECT_EQ(FirstDifference(kept.Out, dropped.Out), -1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lanes, KeptPlan, ::testing::ValuesIn(kPlanCases),
                         [](const ::testing::TestParamInfo<Case>& lane) { return std::string(lane.param.Name); });

}  // namespace
}  // namespace tw
