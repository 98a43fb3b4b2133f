// Control changes glide, as a host makes them through the exports: a 220 Hz
// sine at 0.5 runs through the effect, one change is set between two blocks
// mid-stream, and around it the output may step no more than 1.5 times, and
// put no more than 6 dB more energy above 5 kHz into any 5 ms, than the
// steady seconds before and after it do (tests/common/click_measure.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/click_measure.h"
#include "host_fixture.h"
#include "throngwell/parameters.h"

namespace tw {
namespace {

using enum throngwell::ParameterIndex;

using test::HostedEffect;
using Settings = std::vector<std::pair<int32_t, float>>;

constexpr float kBass = 0.2f, kAlto = 0.4f, kBassUnison = 0.6f, kBassUnisonAlto = 1.0f;

struct Change {
  const char* Name;
  Settings From;  // on top of the defaults, before the stream starts
  Settings To;    // set mid-stream, between two blocks
};

// Every parameter, the discrete ones both ways where that differs, preset
// switches, and the random modes.
const std::vector<Change> kChanges = {
    {"clones_up", {}, {{kClones, 1.0f}}},
    {"clones_down", {}, {{kClones, 3.0f / 31}}},
    {"clones_down_to_one", {{kDynamicsRandom, 0.0f}}, {{kClones, 0.0f}}},
    {"timing", {}, {{kTiming, 0.9f}}},
    {"vibrato_depth", {}, {{kVibratoDepth, 0.9f}}},
    {"vibrato_rate", {}, {{kVibratoRate, 0.3f}}},
    {"vibrato_random_on", {}, {{kVibratoRandom, 1.0f}}},
    {"vibrato_random_off", {{kVibratoRandom, 1.0f}}, {{kVibratoRandom, 0.0f}}},
    {"split_unison_to_bua", {}, {{kSplit, kBassUnisonAlto}}},
    {"split_bass_to_unison", {{kSplit, kBass}}, {{kSplit, 0.0f}}},
    {"split_bua_to_bu", {{kSplit, kBassUnisonAlto}}, {{kSplit, kBassUnison}}},
    {"bass_formants", {{kSplit, kBass}}, {{kBassFormants, 0.9f}}},
    {"bass_level", {{kSplit, kBass}}, {{kBassLevel, 0.9f}}},
    {"alto_formants", {{kSplit, kAlto}}, {{kAltoFormants, 0.9f}}},
    {"alto_level", {{kSplit, kAlto}}, {{kAltoLevel, 0.1f}}},
    {"section", {}, {{kSection, 0.5f}}},
    {"focus", {}, {{kFocus, 0.2f}}},
    {"balance", {}, {{kBalance, 0.1f}}},
    {"mix", {}, {{kMix, 0.3f}}},
    {"dry_delay", {{kMix, 0.5f}}, {{kDryDelay, 0.5f}}},
    {"dynamics_depth", {}, {{kDynamicsDepth, 0.8f}}},
    {"dynamics_off", {}, {{kDynamicsDepth, 0.0f}}},
    {"dynamics_rate", {}, {{kDynamicsRate, 0.9f}}},
    {"dynamics_random_off", {}, {{kDynamicsRandom, 0.0f}}},
    {"unison_formants_shift", {}, {{kUnisonFormants, 0.8f}}},
    {"unison_level", {}, {{kUnisonLevel, 0.9f}}},
    {"gain", {}, {{kGain, 0.2f}}},
    {"both_random_timing", {{kVibratoRandom, 1.0f}, {kDynamicsRandom, 1.0f}}, {{kTiming, 0.2f}}},
    {"both_random_clones", {{kVibratoRandom, 1.0f}, {kDynamicsRandom, 1.0f}}, {{kClones, 1.0f}}},
    {"preset_full_choir",
     {},
     {{kClones, 1.0f}, {kSplit, kBassUnisonAlto}, {kTiming, 0.7f}, {kVibratoDepth, 0.6f}, {kSection, 0.25f}}},
    {"preset_back_to_defaults",
     {{kClones, 1.0f}, {kSplit, kBassUnisonAlto}, {kTiming, 0.7f}, {kVibratoDepth, 0.6f}, {kSection, 0.25f}},
     {{kClones, 15.0f / 31}, {kSplit, 0.0f}, {kTiming, 0.5f}, {kVibratoDepth, 0.45f}, {kSection, 0.0f}}},
};

// Runs the sine through a hosted effect, makes the change at `change`
// seconds (rounded to a block boundary) and returns the stereo output.
std::vector<float> RunWithChange(const Change& c, uint32_t rate, int32_t block, double change, double total,
                                 size_t& changeFrame) {
  HostedEffect e(rate);
  for (const auto& [index, value] : c.From) e.Set(index, value);
  const size_t frames = static_cast<size_t>(total * rate);
  const std::vector<float> sine = test::Sine(220.0, total, rate);
  std::vector<float> out(2 * frames);
  for (size_t i = 0; i < frames; ++i) out[2 * i] = sine[i];
  changeFrame = static_cast<size_t>(change * rate) / static_cast<size_t>(block) * static_cast<size_t>(block);
  for (size_t at = 0; at < frames; at += static_cast<size_t>(block)) {
    if (at == changeFrame)
      for (const auto& [index, value] : c.To) e.Set(index, value);
    const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(block), frames - at));
    DelphiTransformInPlace(e.Handle(), out.data() + 2 * at, n);
  }
  return out;
}

class Glide : public ::testing::TestWithParam<std::tuple<Change, int32_t>> {};

// The steady second before the change ends at it; the span checked runs from
// 25 ms before the change until the slowest clone (271 ms of timing and its
// vibrato) has read past everything written during the glide; the steady
// second after starts once that span is over.
TEST_P(Glide, NoChangeClicks) {
  const auto& [c, block] = GetParam();
  const uint32_t rate = 44100;
  size_t change = 0;
  const auto out = RunWithChange(c, rate, block, 1.5, 4.0, change);
  ASSERT_TRUE(test::AllFinite(out));
  const size_t settled = change + rate / 2;
  const test::tClickVerdict v =
      test::Judge(out, rate, change, {change - static_cast<size_t>(0.025 * rate), settled}, change + rate);
  EXPECT_TRUE(v.Passes()) << v.Describe() << v.Where(change, rate);
}

INSTANTIATE_TEST_SUITE_P(EveryParameter, Glide,
                         ::testing::Combine(::testing::ValuesIn(kChanges), ::testing::Values(1, 512, 4096)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).Name) + "_" +
                                  std::to_string(std::get<1>(test.param)) + "frames";
                         });

// A glide lasts the same time whatever the rate and the block size: with
// the dry path alone (mix 0) and a constant input, the output moves from its
// old level to its new one, and the frames in between are counted.
TEST(GlideTime, IsTheSameAtEveryRateAndBlockSize) {
  struct Case {
    uint32_t Rate;
    int32_t Block;
  };
  for (const Case& c : {Case{44100, 1}, Case{44100, 4096}, Case{192000, 1}, Case{192000, 4096}, Case{48000, 64}}) {
    HostedEffect e(c.Rate);
    e.Set(kMix, 0.0f);
    const size_t frames = 3 * static_cast<size_t>(c.Rate) / 2;
    std::vector<float> out(2 * frames);
    for (size_t i = 0; i < frames; ++i) out[2 * i] = 0.5f;
    const size_t change = static_cast<size_t>(c.Rate) / static_cast<size_t>(c.Block) / 2 * static_cast<size_t>(c.Block);
    for (size_t at = 0; at < frames; at += static_cast<size_t>(c.Block)) {
      if (at == change) e.Set(kGain, 0.2f);
      DelphiTransformInPlace(e.Handle(), out.data() + 2 * at,
                             static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(c.Block), frames - at)));
    }
    const float before = out[2 * (change - 1)], after = out[2 * (frames - 1)];
    ASSERT_NE(before, after);
    size_t between = 0;
    bool monotonic = true;
    for (size_t i = change; i < frames; ++i) {
      if (out[2 * i] != after) ++between;
      if (out[2 * i] > out[2 * (i - 1)]) monotonic = false;
    }
    // Every frame of the glide but its last lies between the two levels.
    const double seconds = static_cast<double>(between + 1) / c.Rate;
    EXPECT_NEAR(seconds, 0.015, 1.0 / c.Rate) << c.Rate << " Hz, blocks of " << c.Block;
    EXPECT_TRUE(monotonic);
  }
}

}  // namespace
}  // namespace tw
