/*
 * Checks the per-section warm-up gain, which is 0 for a silent stretch, climbs over a ramp and
 * then stays at 1. SetLengths gives the two stretches in frames, Start begins one section, and
 * Advance moves time on by a block, so the offset passed to Gain counts from the last Advance.
 */
#include "effect/section_warm_up.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(SectionWarmUp, SilentThenRampsInThenWarm) {
  tSectionWarmUp w;
  EXPECT_FALSE(w.AnyWarming());
  EXPECT_EQ(w.Gain(tSectionWarmUp::kBass, 0), 1.0f);  // never started: warm
  w.SetLengths(100, 50);
  w.Start(tSectionWarmUp::kBass);
  EXPECT_TRUE(w.JustStarted(tSectionWarmUp::kBass));
  EXPECT_FALSE(w.Warming(tSectionWarmUp::kAlto));
  EXPECT_EQ(w.Gain(tSectionWarmUp::kBass, 99), 0.0f);
  EXPECT_EQ(w.Gain(tSectionWarmUp::kAlto, 99), 1.0f);
  const std::array<bool, 3> on{true, false, false};
  w.Advance(64, on, true);
  EXPECT_FALSE(w.JustStarted(tSectionWarmUp::kBass));
  EXPECT_EQ(w.Gain(tSectionWarmUp::kBass, 35), 0.0f);  // frame 99
  // With 64 frames gone, these offsets are frames 104 and 144, both inside the ramp from 100 to
  // 150.
  const float early = w.Gain(tSectionWarmUp::kBass, 40), late = w.Gain(tSectionWarmUp::kBass, 80);
  EXPECT_GT(early, 0.0f);
  EXPECT_LT(early, late);
  EXPECT_LT(late, 1.0f);
  w.Advance(64, on, true);  // 128 frames: still on the ramp
  EXPECT_TRUE(w.Warming(tSectionWarmUp::kBass));
  w.Advance(22, on, true);  // 150 = silence + ramp: warm
  EXPECT_FALSE(w.AnyWarming());
  EXPECT_EQ(w.Gain(tSectionWarmUp::kBass, 0), 1.0f);
}

TEST(SectionWarmUp, ASectionThatGoesOffOutsideAGlideStopsWarming) {
  tSectionWarmUp w;
  w.SetLengths(100, 50);
  w.Start(tSectionWarmUp::kUnison);
  w.Start(tSectionWarmUp::kAlto);
  w.Advance(10, {false, false, true}, true);  // within a glide it keeps warming while it fades
  EXPECT_TRUE(w.Warming(tSectionWarmUp::kUnison));
  // Only 20 of the 150 frames have passed, so the unison stops because it is off, not because it
  // finished.
  w.Advance(10, {false, false, true}, false);
  EXPECT_FALSE(w.Warming(tSectionWarmUp::kUnison));
  EXPECT_TRUE(w.Warming(tSectionWarmUp::kAlto));
  w.Reset();
  EXPECT_FALSE(w.AnyWarming());
}

}  // namespace
}  // namespace tw
