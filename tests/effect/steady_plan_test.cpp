// The bank's plan: what the kernel reads of each clone, kept from one steady
// stretch to the next and set up again only for a clone that turns. Rendered
// so, the voices add up bit for bit as the same voices stepped frame by
// frame, in stretches of every length, through turns, the random modes'
// draws, depth glides and settings taken between stretches.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/test_random.h"
#include "effect/clone_settings.h"
#include "effect/single_clone.h"
#include "platform/random.h"

namespace tw {
namespace {

constexpr int32_t kRing = 32768;
constexpr int32_t kMask = kRing - 1;

std::vector<float> NoiseRing(uint32_t seed) {
  testx::tTestRandom random(seed);
  std::vector<float> ring(kRing);
  for (float& x : ring) x = random.Unit() - 0.5f;
  return ring;
}

// Settings for clone j: tables of different lengths, phases, delays and
// weights, so that the clones turn at different frames.
tCloneSettings SettingsOf(int32_t j, bool randomVibrato, bool randomDynamics, float depth) {
  tCloneInputs in{};
  in.SampleRate = 44100.0f;
  in.VibratoRate = 0.95f;
  in.VibratoDepth = depth + 0.05f * static_cast<float>(j % 5);
  in.VibratoRandom = randomVibrato;
  in.DynamicsRate = 0.97f;
  in.DynamicsRandom = randomDynamics;
  in.DynamicsDepth = 0.6f;
  in.TimingAmount = 0.8f * static_cast<float>(j);
  in.GainLeft = 0.1f + 0.03f * static_cast<float>(j);
  in.GainRight = 0.6f - 0.01f * static_cast<float>(j);
  in.RateFactor = 0.7f + 0.037f * static_cast<float>(j);
  in.Phase = 0.11f * static_cast<float>(j % 9);
  in.LowBound = std::log10(1.1);
  in.HighBound = std::log10(8.0);
  in.ResetDynamics = true;
  in.RestartVibrato = true;
  tCloneSettings s = DeriveCloneSettings(tCloneSettings{}, in);
  s.Shape = tShared<const tVibShape>::Make(s.Half);
  return s;
}

// One frame of clones 0..count-1 of `bank` stepped as the frame-by-frame path
// steps them, added in clone order.
void StepFrame(tCloneBank& bank, int32_t count, int32_t writePos, bool dynamics, float depth, float& left,
               float& right) {
  for (int32_t j = 0; j < count; ++j) {
    float e;
    const float f = bank.Step(j, writePos, kMask, dynamics, depth, e);
    const tSingleClone& c = bank.Voices[static_cast<size_t>(j)];
    if (dynamics) {
      left += (f + ensemble::kTiny) * c.GainLeft * e;
      right += (f + ensemble::kTiny) * c.GainRight * e;
    } else {
      left = (left + ensemble::kTiny) + f * c.GainLeft;
      right = (right + ensemble::kTiny) + f * c.GainRight;
    }
  }
}

// What the next stretch's running state must agree on.
void ExpectSameVoices(const tCloneBank& a, const tCloneBank& b, int32_t count, const std::string& what) {
  for (int32_t j = 0; j < count; ++j) {
    const tSingleClone& x = a.Voices[static_cast<size_t>(j)];
    const tSingleClone& y = b.Voices[static_cast<size_t>(j)];
    ASSERT_EQ(x.VibPos, y.VibPos) << what << ", clone " << j;
    ASSERT_EQ(x.VibDir, y.VibDir) << what << ", clone " << j;
    ASSERT_EQ(x.TurnPos, y.TurnPos) << what << ", clone " << j;
    ASSERT_EQ(x.TableOwner, y.TableOwner) << what << ", clone " << j;
    ASSERT_EQ(x.DynPos, y.DynPos) << what << ", clone " << j;
    ASSERT_EQ(x.DynDir, y.DynDir) << what << ", clone " << j;
    ASSERT_EQ(x.DynLen, y.DynLen) << what << ", clone " << j;
  }
}

TEST(SteadyPlan, KeptAcrossStretchesAddsAsTheFrameByFrameSteps) {
  // Sixteen clones in steady stretches of the lengths small and odd blocks
  // give (a turn falls inside many of them), beside the same clones stepped
  // frame by frame from the same random state: every frame's sums and every
  // clone's running state agree, and the process-wide sequence ends at the
  // same place. Halfway, every clone takes new settings (new delays, gains
  // and tables, no restart), and the plan is dropped as the bank asks.
  const std::vector<float> rings[2] = {NoiseRing(31u), NoiseRing(57u)};
  constexpr int32_t kCount = 16;
  struct Case {
    const char* Name;
    bool Dynamics, RandomVibrato, RandomDynamics;
  };
  const int32_t lengths[] = {16, 16, 13, 64, 1, 40, 16, 7, 512, 16, 33};
  for (const Case& k : {Case{"dynamics", true, false, false}, Case{"no dynamics", false, false, false},
                        Case{"random dynamics", true, false, true}, Case{"both random", true, true, true}}) {
    tCloneBank steady, stepped;
    std::vector<tCloneSettings> settings, later;
    for (int32_t j = 0; j < 32; ++j) {
      settings.push_back(SettingsOf(j, k.RandomVibrato, k.RandomDynamics, 0.3f));
      later.push_back(SettingsOf(j, k.RandomVibrato, k.RandomDynamics, 0.55f));
      later.back().TimingDelay += 7 * j;
      later.back().GainLeft *= 0.75f;
    }
    for (int32_t j = 0; j < 32; ++j) {
      steady.Voices[static_cast<size_t>(j)].Apply(settings[static_cast<size_t>(j)], rings[j % 2].data(), j);
      stepped.Voices[static_cast<size_t>(j)].Apply(settings[static_cast<size_t>(j)], rings[j % 2].data(), j);
    }
    int32_t writeStart = 30000;  // the reads pass the rings' wrap on the way
    const uint64_t quietBefore = steady.QuietStretches;
    int32_t stretches = 0;
    for (int32_t at = 0, s = 0; at < 24000; ++s) {
      const int32_t frames = lengths[s % std::size(lengths)];
      if (at < 12000 && at + frames >= 12000) {
        for (int32_t j = 0; j < 32; ++j) {
          steady.Voices[static_cast<size_t>(j)].Apply(later[static_cast<size_t>(j)], rings[j % 2].data(), j);
          stepped.Voices[static_cast<size_t>(j)].Apply(later[static_cast<size_t>(j)], rings[j % 2].data(), j);
        }
        steady.KeepPhases();
        stepped.KeepPhases();
        steady.DropPlan();
      }
      const std::string what = std::string(k.Name) + ", stretch " + std::to_string(s) + " (" + std::to_string(frames) +
                               " frames from " + std::to_string(at) + ")";
      const uint32_t random = RandomState();
      std::array<float, tCloneBank::kMaxStretch> left{}, right{};
      steady.RenderSteady(kCount, frames, writeStart, kMask, k.Dynamics, 0.6f, left.data(), right.data());
      const uint32_t afterSteady = RandomState();
      SetRandomState(random);
      for (int32_t n = 0; n < frames; ++n) {
        const int32_t writePos = static_cast<int32_t>((static_cast<uint32_t>(writeStart) - 1u - n) & kMask);
        float l = 0, r = 0;
        StepFrame(stepped, kCount, writePos, k.Dynamics, 0.6f, l, r);
        ASSERT_EQ(left[static_cast<size_t>(n)], l) << what << ", frame " << n;
        ASSERT_EQ(right[static_cast<size_t>(n)], r) << what << ", frame " << n;
      }
      ASSERT_EQ(RandomState(), afterSteady) << what;
      ExpectSameVoices(steady, stepped, kCount, what);
      writeStart = static_cast<int32_t>((static_cast<uint32_t>(writeStart) - static_cast<uint32_t>(frames)) & kMask);
      at += frames;
      ++stretches;
    }
    // Most stretches ran every clone from the plan in one call of the kernel.
    EXPECT_GT(steady.QuietStretches - quietBefore, static_cast<uint64_t>(stretches / 2)) << k.Name;
  }
}

TEST(SteadyPlan, ADepthGlideRunsFromThePlanAndEndsIntoANewOne) {
  // New tables taken without a crossfade glide the depth (GlideDepths): the
  // plan carries the glide's weights while it runs and is set up afresh when
  // it ends. The same clones rendered with the plan set up anew in every
  // stretch (Render) give the same sums and states throughout.
  const std::vector<float> ring = NoiseRing(808u);
  constexpr int32_t kCount = 12;
  tCloneBank steady, fresh;
  std::vector<tCloneSettings> shallow;  // kept: the voices read their tables
  for (int32_t j = 0; j < 32; ++j) {
    shallow.push_back(SettingsOf(j, false, false, 0.3f));
    steady.Voices[static_cast<size_t>(j)].Apply(shallow.back(), ring.data(), j);
    fresh.Voices[static_cast<size_t>(j)].Apply(shallow.back(), ring.data(), j);
  }
  std::vector<tCloneSettings> deeper;
  for (int32_t j = 0; j < 32; ++j) deeper.push_back(SettingsOf(j, false, false, 0.7f));
  int32_t writeStart = 4000;
  for (int32_t s = 0; s < 900; ++s) {
    if (s == 100) {
      for (tCloneBank* bank : {&steady, &fresh}) {
        std::array<double, kCloneCount> before;
        for (int32_t j = 0; j < kCloneCount; ++j) before[static_cast<size_t>(j)] = bank->ReadAmplitude(j);
        for (int32_t j = 0; j < 32; ++j)
          bank->Voices[static_cast<size_t>(j)].Apply(deeper[static_cast<size_t>(j)], ring.data(), j);
        bank->KeepPhases();
        bank->GlideDepths(before, 2205);  // 50 ms: about 140 of these stretches
      }
    }
    const int32_t frames = s % 3 == 2 ? 13 : 16;
    std::array<float, tCloneBank::kMaxStretch> l1{}, r1{}, l2{}, r2{};
    steady.RenderSteady(kCount, frames, writeStart, kMask, true, 0.6f, l1.data(), r1.data());
    fresh.Render(kCount, frames, writeStart, kMask, true, 0.6f, l2.data(), r2.data());
    const std::string what = "stretch " + std::to_string(s);
    for (int32_t n = 0; n < frames; ++n) {
      ASSERT_EQ(l1[static_cast<size_t>(n)], l2[static_cast<size_t>(n)]) << what << ", frame " << n;
      ASSERT_EQ(r1[static_cast<size_t>(n)], r2[static_cast<size_t>(n)]) << what << ", frame " << n;
    }
    ExpectSameVoices(steady, fresh, kCount, what);
    for (int32_t j = 0; j < kCount; ++j)
      ASSERT_EQ(steady.Voices[static_cast<size_t>(j)].DepthGliding, fresh.Voices[static_cast<size_t>(j)].DepthGliding)
          << what << ", clone " << j;
    writeStart = static_cast<int32_t>((static_cast<uint32_t>(writeStart) - static_cast<uint32_t>(frames)) & kMask);
  }
  // The glide ran and ended within the stretches.
  for (int32_t j = 0; j < kCount; ++j) EXPECT_FALSE(steady.Voices[static_cast<size_t>(j)].DepthGliding) << j;
}

TEST(SteadyPlan, StretchesRunAsPairsLeaveTheNextSteadyOneNoStalePlan) {
  // A crossfade that moves only the clones' delays: the live voices and
  // those fading out beside them run as pairs (RenderPaired) in some
  // stretches and as two sets (the live ones steady, then the fading set) in
  // the others. The pairs move the voices on without the plan, so the next
  // steady stretch must not run from it. The same clones rendered with the
  // plan set up anew in every stretch (Render) give the same sums, live and
  // fading, and the same states throughout.
  const std::vector<float> ring = NoiseRing(4242u);
  constexpr int32_t kCount = 16;
  for (bool dynamics : {true, false}) {
    const std::string name = dynamics ? "dynamics" : "no dynamics";
    std::vector<tCloneSettings> settings, later;
    for (int32_t j = 0; j < 32; ++j) settings.push_back(SettingsOf(j, false, false, 0.3f));
    later = settings;  // the same tables: the swings carry on
    for (int32_t j = 0; j < 32; ++j) later[static_cast<size_t>(j)].TimingDelay += 5 + 3 * j;
    struct Side {
      tCloneBank Bank;
      std::array<tSingleClone, kCloneCount> Fading;
      bool Steady;
      std::array<float, tCloneBank::kMaxStretch> L, R, FadingL, FadingR;
    };
    std::array<Side, 2> sides;
    sides[0].Steady = true;
    sides[1].Steady = false;
    for (Side& side : sides)
      for (int32_t j = 0; j < 32; ++j)
        side.Bank.Voices[static_cast<size_t>(j)].Apply(settings[static_cast<size_t>(j)], ring.data(), j);
    int32_t writeStart = 9000;
    for (int32_t s = 0; s < 400; ++s) {
      const int32_t frames = s % 4 == 3 ? 11 : 16;
      const bool crossfade = s >= 20;
      const uint32_t random = RandomState();
      uint32_t after = 0;
      for (Side& side : sides) {
        tCloneBank& bank = side.Bank;
        if (s == 20) {
          side.Fading = bank.Voices;
          for (int32_t j = 0; j < 32; ++j)
            bank.Voices[static_cast<size_t>(j)].Apply(later[static_cast<size_t>(j)], ring.data(), j);
          bank.DropPlan();
        }
        side.L.fill(0.0f);
        side.R.fill(0.0f);
        side.FadingL.fill(0.0f);
        side.FadingR.fill(0.0f);
        SetRandomState(random);
        if (crossfade && s % 3 != 0 &&
            bank.RenderPaired(side.Fading, kCount, frames, writeStart, kMask, dynamics, 0.6f, dynamics, side.L.data(),
                              side.R.data(), side.FadingL.data(), side.FadingR.data())) {
          after = RandomState();
          continue;
        }
        if (side.Steady)
          bank.RenderSteady(kCount, frames, writeStart, kMask, dynamics, 0.6f, side.L.data(), side.R.data());
        else bank.Render(kCount, frames, writeStart, kMask, dynamics, 0.6f, side.L.data(), side.R.data());
        if (crossfade)
          bank.RenderFadingSet(side.Fading, kCount, frames, writeStart, kMask, dynamics, side.FadingL.data(),
                               side.FadingR.data());
        after = RandomState();
      }
      ASSERT_EQ(RandomState(), after);
      const std::string what = name + ", stretch " + std::to_string(s);
      for (int32_t n = 0; n < frames; ++n) {
        const size_t k = static_cast<size_t>(n);
        ASSERT_EQ(sides[0].L[k], sides[1].L[k]) << what << ", frame " << n;
        ASSERT_EQ(sides[0].R[k], sides[1].R[k]) << what << ", frame " << n;
        ASSERT_EQ(sides[0].FadingL[k], sides[1].FadingL[k]) << what << ", frame " << n;
        ASSERT_EQ(sides[0].FadingR[k], sides[1].FadingR[k]) << what << ", frame " << n;
      }
      ExpectSameVoices(sides[0].Bank, sides[1].Bank, kCount, what);
      writeStart = static_cast<int32_t>((static_cast<uint32_t>(writeStart) - static_cast<uint32_t>(frames)) & kMask);
    }
    // Both ways of running the crossfade's stretches came up, the steady
    // ones mostly from the plan.
    EXPECT_GT(sides[0].Bank.PairedStretches, 100u) << name;
    EXPECT_GT(sides[0].Bank.QuietStretches, 100u) << name;
  }
}

}  // namespace
}  // namespace tw
