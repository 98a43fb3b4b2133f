// Changes that move no voice, only where the clones sit in the stereo field
// (focus, balance) or where the dry signal is read (dry delay), glide with
// the one set of voices that sounds: every output frame is the steady render
// at the old settings carried part way towards the steady render at the new
// ones, by one weight for both channels that rises from 0 to 1 along the
// glide. Any other path (a second set of voices, a sum made from the wrong
// spread) leaves frames that no such weight explains.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/swelling_saw.h"
#include "common/wave_record.h"
#include "effect/throngwell.h"
#include "platform/random.h"
#include "throngwell/parameters.h"

namespace tw {
namespace {

using enum throngwell::ParameterIndex;
using Settings = std::vector<std::pair<int32_t, float>>;

constexpr uint32_t kRate = 44100;
constexpr size_t kFrames = kRate;      // one second
constexpr size_t kChange = kRate / 2;  // rounded down to a block boundary below

// The process-wide random sequence is set before the effect is made, so
// that its clone variations and its random turns are the same in every run.
std::vector<float> Render(const Settings& from, const Settings& change, size_t changeAt, int32_t block) {
  SetRandomState(20261225u);
  tThrongwell e;
  e.SetInputFormat(test::StereoFormat(kRate).data());
  for (const auto& [index, value] : from) e.SetParameter(index, value);
  e.StartTransform();
  std::vector<float> out(2 * kFrames);
  test::FillSwellingSaw(out, kRate);
  for (size_t at = 0; at < kFrames; at += static_cast<size_t>(block)) {
    if (at == changeAt)
      for (const auto& [index, value] : change) e.SetParameter(index, value);
    e.TransformInPlace(out.data() + 2 * at, static_cast<int32_t>(std::min<size_t>(block, kFrames - at)));
  }
  return out;
}

struct Case {
  const char* Name;
  Settings From;
  Settings Change;
};

const Case kCases[] = {
    {"focus", {}, {{kFocus, 0.15f}}},
    {"balance", {}, {{kBalance, 0.85f}}},
    {"focus_and_balance_random_vibrato", {{kVibratoRandom, 1.0f}}, {{kFocus, 0.6f}, {kBalance, 0.2f}}},
    {"focus_from_narrow", {{kFocus, 0.05f}, {kClones, 1.0f}}, {{kFocus, 1.0f}}},
    {"dry_delay", {{kMix, 0.5f}}, {{kDryDelay, 0.3f}}},
    {"dry_delay_random_vibrato", {{kMix, 0.5f}, {kVibratoRandom, 1.0f}}, {{kDryDelay, 0.1f}}},
};

TEST(OneSetGlide, EveryFrameLiesBetweenTheSteadyRenders) {
  for (const Case& c : kCases) {
    for (const int32_t block : {1, 37, 64, 512}) {
      SCOPED_TRACE(std::string(c.Name) + ", blocks of " + std::to_string(block));
      const size_t change = kChange / static_cast<size_t>(block) * static_cast<size_t>(block);
      Settings after = c.From;
      after.insert(after.end(), c.Change.begin(), c.Change.end());
      const std::vector<float> was = Render(c.From, {}, kFrames, block);
      const std::vector<float> now = Render(after, {}, kFrames, block);
      const std::vector<float> glide = Render(c.From, c.Change, change, block);

      // Before the change the glide's run is the old one, sample for sample.
      for (size_t i = 0; i < 2 * change; ++i) ASSERT_EQ(glide[i], was[i]) << "frame " << i / 2;
      ASSERT_NE(was, now) << "the change is not heard at all";
      double weight = 0;  // the weight found so far
      size_t moved = 0;   // frames whose weight could be read
      for (size_t n = change; n < kFrames; ++n) {
        const float dl = now[2 * n] - was[2 * n], dr = now[2 * n + 1] - was[2 * n + 1];
        const bool leftReads = std::fabs(dl) >= std::fabs(dr);
        const float d = leftReads ? dl : dr;
        if (std::fabs(d) < 1e-3f) {
          // Nothing tells the weight: both channels stay where both renders are.
          EXPECT_NEAR(glide[2 * n], was[2 * n], 2e-3) << "frame " << n;
          continue;
        }
        const double w =
            ((leftReads ? glide[2 * n] : glide[2 * n + 1]) - (leftReads ? was[2 * n] : was[2 * n + 1])) / d;
        ASSERT_GE(w, weight - 1e-3) << "the weight falls back at frame " << n - change << " after the change";
        ASSERT_LE(w, 1.0 + 1e-3) << "frame " << n - change << " after the change";
        weight = std::max(weight, w);
        ++moved;
        // The other channel is carried by the same weight.
        const size_t o = leftReads ? 2 * n + 1 : 2 * n;
        ASSERT_NEAR(glide[o], was[o] + w * (now[o] - was[o]), 1e-4) << "frame " << n - change << " after the change";
      }
      EXPECT_GT(moved, kFrames / 4);
      // A glide of 15 ms: half a second later the new settings are heard as a
      // steady render gives them.
      for (size_t i = 2 * (change + kRate / 10); i < 2 * kFrames; ++i)
        ASSERT_NEAR(glide[i], now[i], 1e-6) << "frame " << i / 2;
    }
  }
}

}  // namespace
}  // namespace tw
