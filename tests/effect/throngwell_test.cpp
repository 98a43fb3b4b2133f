#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/throngwell_inspector.h"
#include "common/wave_record.h"
#include "effect/throngwell.h"
#include "fake_editor.h"
#include "platform/random.h"

namespace tw {
namespace {

constexpr int32_t kUnison = 0, kBass = 1, kAlto = 2;  // a clone's source ring

using test::TFakeThrongwellEditor;

TEST(ThrongwellParameters, ConstructorStoresTheDefaults) {
  tThrongwell e;
  const float expected[21] = {15.0f / 31, 0.5f, 0.45f, 0.8f, 0.0f, 0.0f, 0.4f, 0.45f, 0.4f, 0.4f, 0.0f,
                              1.0f,       0.5f, 1.0f,  0.0f, 0.25f, 0.5f, 1.0f, 0.5f,  0.5f, 0.5f};
  for (int32_t i = 0; i < 21; ++i) EXPECT_FLOAT_EQ(e.GetParameter(i), expected[i]) << i;
  // The parameter table that the editor and the hosts read holds the very
  // same values (tracking included, which the effect keeps at Classic).
  for (const throngwell::ParameterFacts& f : throngwell::kParameterFacts)
    EXPECT_EQ(e.GetParameter(f.Index), f.StoredDefault) << f.Label;
  // The discrete defaults are stored in their normal form: the typed setters
  // store the very same bits again.
  tThrongwell normal;
  normal.SetCloneCount(normal.GetCloneCount());
  normal.SetSplitMode(normal.GetSplitMode());
  normal.SetSection(normal.GetSection());
  normal.SetVibratoRandom(normal.GetVibratoRandom());
  normal.SetDynamicsRandom(normal.GetDynamicsRandom());
  for (int32_t i = 0; i < throngwell::kParameterCount; ++i) EXPECT_EQ(normal.GetParameter(i), e.GetParameter(i)) << i;
  EXPECT_EQ(e.GetParamsDirty(), -1);
  EXPECT_EQ(e.GetCloneCount(), 16);
  EXPECT_EQ(e.GetChannelMask(), 4);
  EXPECT_EQ(e.GetFormatMask(), 6);
  EXPECT_EQ(Inspect(e).ConfigureCount(), 1u);
}

TEST(ThrongwellParameters, ChangeDetectionNormalisesAndReconfigures) {
  struct Step {
    int32_t Index;
    float Value;
    bool Reconfigures;
    float Stored;  // what GetParameter returns afterwards
  };
  // One effect, a sequence of sets: each row's expectation depends on the rows before.
  const Step steps[] = {
      {0, 0.0f, true, 0.0f},           {0, 1.0f, true, 1.0f},
      {0, 0.5f, true, 16.0f / 31},     // Round(15.5) = 16 (ties to even): 17 clones
      {0, 16.0f / 31, false, 16.0f / 31},
      {5, 0.5f, true, 0.4f},           // Round(2.5) = 2, "Alto"
      {5, 0.95f, true, 1.0f},          // mode 5
      {10, 0.25f, true, 0.25f},        {10, 0.5f, true, 0.5f},
      {10, 0.75f, true, 0.75f},        {10, 0.0f, true, 0.0f},  // Round(0.5) = 0
      {4, 0.7f, true, 1.0f},           {4, 0.9f, false, 0.9f},  // no change: the raw value stays
      {13, 1.0f, false, 1.0f},         // the mix is already 1
      {13, 0.25f, true, 0.25f},        {25, 0.5f, false, 0.5f},  // beyond the 21: stored, no effect
  };
  tThrongwell e;
  for (const Step& s : steps) {
    const uint64_t before = Inspect(e).ConfigureCount();
    e.SetParamsDirty(0);
    EXPECT_EQ(e.SetParameter(s.Index, s.Value), 0);
    EXPECT_EQ(Inspect(e).ConfigureCount() - before, s.Reconfigures ? 1u : 0u) << s.Index << " <- " << s.Value;
    EXPECT_FLOAT_EQ(e.GetParameter(s.Index), s.Stored) << s.Index << " <- " << s.Value;
    EXPECT_EQ(e.GetParamsDirty(), -1);
  }
}

TEST(ThrongwellParameters, DiscreteMappingsOfNonsenseValuesStayDefined) {
  tThrongwell e;
  const float nonsense[] = {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 1e30f, -5.0f};
  for (float v : nonsense) {
    for (int32_t index : {0, 4, 5, 10, 17}) e.SetParameter(index, v);
    EXPECT_GE(e.GetCloneCount(), 1) << v;
    EXPECT_LE(e.GetCloneCount(), 32) << v;
  }
  // A section of 4 (stored 1.0) counts as section A.
  e.SetParameter(kSection, 1.0f);
  EXPECT_EQ(e.GetSection(), 4);
}

TEST(ThrongwellEditorExchange, ConnectingPushesEveryValueInOrderWithoutEcho) {
  tThrongwell e;
  TFakeThrongwellEditor editor;
  const uint64_t before = Inspect(e).ConfigureCount();
  e.ConnectEditor(&editor);
  EXPECT_EQ(editor.Effect, &e);
  const std::vector<std::string> order = {"Clones", "Timing", "VibratoDepth", "VibratoRate", "VibratoRandom",
                                          "DynamicsDepth", "DynamicsRate", "DynamicsRandom", "Split",
                                          "BassFormants", "BassLevel", "UnisonFormants", "UnisonLevel",
                                          "AltoFormants", "AltoLevel", "Section", "Focus", "Balance", "Mix",
                                          "DryDelay", "Gain"};
  EXPECT_EQ(editor.ShownNames, order);
  EXPECT_EQ(Inspect(e).ConfigureCount(), before);  // the echoes were ignored
  EXPECT_FALSE(Inspect(e).UpdatingEditor());
  EXPECT_TRUE(editor.Controls.DynamicsRandom);
  EXPECT_FLOAT_EQ(editor.Controls.Knob[kVibratoRate], 0.8f);
}

TEST(ThrongwellEditorExchange, HostChangesShowOnTheControlAndDoNotComeBack) {
  tThrongwell e;
  TFakeThrongwellEditor editor;
  e.ConnectEditor(&editor);
  editor.ShownNames.clear();
  const uint64_t before = Inspect(e).ConfigureCount();
  e.SetParameter(kMix, 0.3f);
  EXPECT_EQ(editor.ShownNames, std::vector<std::string>{"Mix"});
  EXPECT_FLOAT_EQ(editor.Controls.Knob[kMix], 0.3f);
  EXPECT_EQ(Inspect(e).ConfigureCount() - before, 1u);  // from SetParameter only
  e.SetParameter(kSplit, 0.6f);
  EXPECT_EQ(editor.Controls.Split, 3);
}

TEST(ThrongwellEditorExchange, UserChangesAreReadAllAtOnce) {
  tThrongwell e;
  TFakeThrongwellEditor editor;
  e.ConnectEditor(&editor);
  editor.ShownNames.clear();
  editor.Controls.Knob[kClones] = 1.0f;
  editor.Controls.Knob[kGain] = 0.75f;
  editor.Controls.Split = 5;
  editor.Controls.Section = 2;
  editor.Controls.VibratoRandom = true;
  e.SetParamsDirty(0);
  const uint64_t before = Inspect(e).ConfigureCount();
  e.ReadEditor();
  EXPECT_EQ(Inspect(e).ConfigureCount() - before, 1u);
  EXPECT_TRUE(editor.ShownNames.empty());  // nothing is echoed to the editor
  EXPECT_EQ(e.GetParamsDirty(), -1);
  EXPECT_EQ(e.GetCloneCount(), 32);
  EXPECT_FLOAT_EQ(e.GetParameter(kGain), 0.75f);
  EXPECT_EQ(e.GetSplitMode(), 5);
  EXPECT_EQ(e.GetSection(), 2);
  EXPECT_TRUE(e.GetVibratoRandom());
}

TEST(ThrongwellConfigure, DefaultGainsMirrorOddAndEvenClones) {
  tThrongwell e;
  EXPECT_NEAR(Inspect(e).CloneSettings(0).GainLeft, 0.0943f, 5e-5f);   // 1.078/4 * 0.35
  EXPECT_NEAR(Inspect(e).CloneSettings(0).GainRight, 0.1752f, 5e-5f);  // 1.078/4 * 0.65
  EXPECT_NEAR(Inspect(e).CloneSettings(1).GainLeft, 0.1752f, 5e-5f);
  EXPECT_NEAR(Inspect(e).CloneSettings(1).GainRight, 0.0943f, 5e-5f);
}

TEST(ThrongwellConfigure, SectionsShiftPositionsAndReseatTheTiming) {
  tThrongwell e;
  e.SetParameter(kSection, 0.25f);  // B
  const float weight = 1.078f / 4;
  EXPECT_NEAR(Inspect(e).CloneSettings(0).GainLeft, weight * 0.1f, 1e-6f);        // q 0.9, even clone: pos 0.1
  EXPECT_FLOAT_EQ(Inspect(e).CloneSettings(0).TimingAmount, 15.5f * 395 / 1000);  // slot 31

  // Clone 15 sits at q = 0, 0.25, 0.5, 0.75 in sections A..D; being odd it takes q.
  const float q15[4] = {0.0f, 0.25f, 0.5f, 0.75f};
  for (int32_t s = 0; s < 4; ++s) {
    e.SetParameter(kSection, s / 4.0f);
    EXPECT_NEAR(Inspect(e).CloneSettings(15).GainLeft, weight * q15[s], 1e-6f) << s;
  }
}

TEST(ThrongwellConfigure, OneOrTwoClonesAllTakeTheMirroredPosition) {
  tThrongwell e;
  e.SetParameter(kClones, 1.0f / 31);  // 2 clones
  const float weight = static_cast<float>(1.078 / std::sqrt(2.0));
  EXPECT_NEAR(Inspect(e).CloneSettings(1).GainLeft, weight * 0.35f, 1e-6f);
  e.SetParameter(kClones, 2.0f / 31);  // 3 clones
  EXPECT_NEAR(Inspect(e).CloneSettings(1).GainLeft, static_cast<float>(1.078 / std::sqrt(3.0)) * 0.65f, 1e-6f);
}

TEST(ThrongwellConfigure, SmallEnsemblesWithoutRandomVibratoGetTheWideRange) {
  tThrongwell e;
  e.SetParameter(kClones, 1.0f / 31);
  EXPECT_DOUBLE_EQ(Inspect(e).VibratoLowBound(), std::log10(0.75));
  EXPECT_DOUBLE_EQ(Inspect(e).VibratoHighBound(), std::log10(12.0));
  e.SetParameter(kDynamicsRandom, 0.0f);
  e.SetParameter(kVibratoRandom, 1.0f);
  EXPECT_DOUBLE_EQ(Inspect(e).VibratoLowBound(), std::log10(1.1));
  EXPECT_DOUBLE_EQ(Inspect(e).VibratoHighBound(), std::log10(8.0));
  EXPECT_TRUE(Inspect(e).CloneSettings(31).VibratoRandom);  // random mode configures all 32
}

TEST(ThrongwellConfigure, TimingSpreadsTheDelays) {
  tThrongwell e;
  e.SetParameter(kTiming, 0.0f);
  EXPECT_EQ(Inspect(e).CloneSettings(1).TimingDelay, 441);  // 10 ms at 44.1 kHz
  EXPECT_EQ(Inspect(e).CloneSettings(0).TimingDelay, 44);   // slot 0: always 1 ms
  e.SetParameter(kTiming, 1.0f);
  EXPECT_EQ(Inspect(e).CloneSettings(1).TimingDelay, 11951);  // 271 ms
  EXPECT_EQ(Inspect(e).CloneSettings(0).TimingDelay, 44);
}

TEST(ThrongwellConfigure, SplitBassUnisonAltoSeatsTheSectionsInTurn) {
  tThrongwell e;
  e.SetParameter(kClones, 5.0f / 31);  // 6 clones
  e.SetParameter(kSplit, 1.0f);        // B:U:A
  const int32_t seat[3] = {kBass, kUnison, kAlto};
  const float depth[3] = {1.1f, 1.0f, 0.9f};
  for (int32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(Inspect(e).CloneSettings(i).Source, seat[i % 3]) << i;
    EXPECT_FLOAT_EQ(Inspect(e).CloneSettings(i).VibratoDepth, 0.45f * CloneDepth[i] * depth[i % 3]) << i;
  }
  e.SetParameter(kSplit, 0.6f);  // B:U
  EXPECT_EQ(Inspect(e).CloneSettings(0).Source, kBass);
  EXPECT_EQ(Inspect(e).CloneSettings(1).Source, kUnison);
}

TEST(ThrongwellConfigure, DynamicsRestartOnlyWhenTheirSettingsChange) {
  // Restarts are asked for by the set-up side and carried out by the audio
  // thread at its next block; a one-frame block shows them.
  tThrongwell e;
  Inspect(e).SetGlide(false);  // the changes below follow each other faster than a glide
  e.SetParameter(kDynamicsRandom, 0.0f);
  std::vector<float> block(2 * 500, 0.1f);
  e.TransformInPlace(block.data(), 500);
  const int32_t moved = Inspect(e).RunningClone(2).DynPos;
  const int32_t dir = Inspect(e).RunningClone(2).DynDir;
  const int32_t vibPos = Inspect(e).RunningClone(2).VibPos, vibDir = Inspect(e).RunningClone(2).VibDir;
  e.SetParameter(kMix, 0.5f);
  e.TransformInPlace(block.data(), 1);
  EXPECT_EQ(Inspect(e).RunningClone(2).DynPos, moved + dir);      // the swing runs on
  EXPECT_EQ(Inspect(e).RunningClone(2).VibPos, vibPos + vibDir);  // and so does the vibrato

  const uint32_t dynRestarts = Inspect(e).CloneSettings(2).DynRestartSerial;
  e.SetParameter(kTiming, 0.6f);
  EXPECT_EQ(Inspect(e).CloneSettings(2).DynRestartSerial, dynRestarts);
  e.SetParameter(kDynamicsRate, 0.7f);
  const tCloneSettings& c = Inspect(e).CloneSettings(2);
  EXPECT_EQ(c.DynRestartSerial, dynRestarts + 1);
  const double phase = c.Phase;  // 2/3 + 0.3: past the middle, so it starts going down
  ASSERT_GT(phase, 0.5);
  EXPECT_EQ(c.DynPos, static_cast<int32_t>(std::nearbyint((1.0 - phase) * c.DynLen)));
  EXPECT_EQ(c.DynDir, -1);
  e.TransformInPlace(block.data(), 1);
  EXPECT_EQ(Inspect(e).RunningClone(2).DynPos, c.DynPos - 1);
  EXPECT_EQ(Inspect(e).RunningClone(2).DynLen, c.DynLen);
}

TEST(ThrongwellConfigure, DryDelayFollowsTheSampleRate) {
  tThrongwell e;
  e.SetParameter(kDryDelay, 1.0f);
  EXPECT_EQ(Inspect(e).DryDelay(), 0);  // no format yet
  e.SetInputFormat(test::StereoFormat(48000).data());
  EXPECT_EQ(Inspect(e).DryDelay(), 12000);
  EXPECT_EQ(Inspect(e).CloneSettings(0).SampleRate, 48000.0f);
  EXPECT_EQ(Inspect(e).RingLength(), 32768);
  e.SetInputFormat(test::StereoFormat(96000).data());
  EXPECT_EQ(Inspect(e).RingLength(), 65536);
  e.SetInputFormat(test::StereoFormat(192000).data());
  EXPECT_EQ(Inspect(e).RingLength(), 131072);
  e.SetInputFormat(test::StereoFormat(4000000).data());  // nonsense: the largest rings, no more
  EXPECT_EQ(Inspect(e).RingLength(), ensemble::kMaxRing);
  e.SetInputFormat(test::StereoFormat(44100).data());
  EXPECT_EQ(Inspect(e).RingLength(), 32768);
}

// The random take of a render (both random modes: every draw of the clones
// from the one sequence) does not depend on the levels, the mix, the balance,
// the focus or the gain: a render with one of them nudged, before the render
// or in the middle of it, makes exactly the draws of the render without, and
// so leaves the sequence in the same state, at every rate.
TEST(ThrongwellConfigure, EveryChangeReachesTheRunningVoices) {
  // A block hands the voices only the settings that changed; once the glides
  // and rests after a change are over, every heard voice runs on exactly
  // what the set-up side derived for it.
  struct Change {
    const char* Name;
    int32_t Index;
    float Value;
  };
  const Change changes[] = {{"timing", kTiming, 0.9f},
                            {"focus", kFocus, 0.3f},
                            {"balance", kBalance, 0.2f},
                            {"vibrato rate", kVibratoRate, 0.2f},
                            {"vibrato depth", kVibratoDepth, 0.9f},
                            {"vibrato random", kVibratoRandom, 1.0f},
                            {"dynamics rate", kDynamicsRate, 0.9f},
                            {"dynamics random", kDynamicsRandom, 0.0f},
                            {"clones", kClones, 1.0f},
                            {"section", kSection, 0.5f}};
  std::vector<float> block(2 * 64);
  for (const Change& c : changes) {
    tThrongwell e;
    e.SetInputFormat(test::StereoFormat(48000).data());
    auto run = [&](int32_t blocks) {
      for (int32_t k = 0; k < blocks; ++k) {
        for (int32_t j = 0; j < 64; ++j) block[2 * j] = 0.3f * static_cast<float>(std::sin(0.02 * (64 * k + j)));
        e.TransformInPlace(block.data(), 64);
      }
    };
    run(150);
    e.SetParameter(c.Index, c.Value);
    run(750);  // 1 s: every glide, rest and table rest is over
    for (int32_t i = 0; i < e.GetCloneCount(); ++i) {
      const tSingleClone& v = Inspect(e).RunningClone(i);
      const tCloneSettings& want = Inspect(e).CloneSettings(i);
      EXPECT_EQ(v.TimingDelay, want.TimingDelay) << c.Name << ", clone " << i;
      EXPECT_EQ(v.GainLeft, want.GainLeft) << c.Name << ", clone " << i;
      EXPECT_EQ(v.GainRight, want.GainRight) << c.Name << ", clone " << i;
      EXPECT_EQ(v.VibratoRandom, want.VibratoRandom) << c.Name << ", clone " << i;
      EXPECT_EQ(v.DynamicsRandom, want.DynamicsRandom) << c.Name << ", clone " << i;
      EXPECT_EQ(v.VibTableEnd, want.VibTableEnd) << c.Name << ", clone " << i;
      EXPECT_EQ(v.DynBaseLen, want.DynBaseLen) << c.Name << ", clone " << i;
      EXPECT_EQ(v.Table.Amplitude, want.Amplitude) << c.Name << ", clone " << i;
      EXPECT_EQ(v.Table.Half, want.Half) << c.Name << ", clone " << i;
    }
  }
}

TEST(ThrongwellConfigure, ACloneNobodyHeardGetsItsTableWhenItIsHeard) {
  // A new rate gives a new table only to the clones heard (random vibrato
  // borrows any clone's table, so then all 32 get one). Clones that join
  // later must read a table of their own length, as a fresh set-up gives it,
  // with random dynamics (which configures all 32) and without.
  for (const float dynamicsRandom : {0.0f, 1.0f}) {
    tThrongwell e;
    e.SetInputFormat(test::StereoFormat(96000).data());
    e.SetParameter(kDynamicsRandom, dynamicsRandom);
    e.SetParameter(kClones, 7.0f / 31);  // 8 clones
    for (const float rate : {0.1f, 0.55f, 0.3f}) e.SetParameter(kVibratoRate, rate);
    e.SetParameter(kClones, 1.0f);
    tThrongwell fresh;
    fresh.SetInputFormat(test::StereoFormat(96000).data());
    fresh.SetParameter(kDynamicsRandom, dynamicsRandom);
    fresh.SetParameter(kVibratoRate, 0.3f);
    fresh.SetParameter(kClones, 1.0f);
    for (int32_t i = 0; i < 32; ++i) {
      const tCloneSettings& c = Inspect(e).CloneSettings(i);
      EXPECT_EQ(c.Half, Inspect(fresh).CloneSettings(i).Half) << i;
      EXPECT_EQ(c.Amplitude, Inspect(fresh).CloneSettings(i).Amplitude) << i;
      ASSERT_TRUE(c.Shape) << i;
      EXPECT_EQ(c.Shape->Half, c.Half) << i;
    }
  }
}

TEST(ThrongwellConfigure, TheRandomTakeDoesNotDependOnLevelsMixBalanceFocusOrGain) {
  struct Nudge {
    const char* Name;
    int32_t Index;
    float Value;
  };
  const Nudge nudges[] = {{"gain", kGain, 0.4999f},          {"mix", kMix, 0.97f},
                          {"balance", kBalance, 0.45f},      {"focus", kFocus, 0.9f},
                          {"unison level", kUnisonLevel, 0.55f}, {"bass level", kBassLevel, 0.4f},
                          {"alto level", kAltoLevel, 0.45f}};
  std::vector<float> block(2 * 512);
  // Renders one second and returns the random sequence's state after it.
  auto render = [&](uint32_t rate, const Nudge* nudge, bool midway) {
    SetRandomState(2026);
    tThrongwell e;
    e.SetInputFormat(test::StereoFormat(rate).data());
    e.SetParameter(kVibratoRandom, 1.0f);
    if (nudge && !midway) e.SetParameter(nudge->Index, nudge->Value);
    for (uint32_t at = 0; at < rate; at += 512) {
      if (nudge && midway && at == rate / 2 / 512 * 512) e.SetParameter(nudge->Index, nudge->Value);
      for (int k = 0; k < 512; ++k) block[2 * k] = 0.3f * static_cast<float>(std::sin(0.02 * (at + k)));
      e.TransformInPlace(block.data(), 512);
    }
    return RandomState();
  };
  for (const uint32_t rate : {44100u, 48000u, 96000u}) {
    const uint32_t plain = render(rate, nullptr, false);
    EXPECT_NE(plain, 2026u);  // the clones drew
    for (const Nudge& n : nudges)
      for (const bool midway : {false, true})
        EXPECT_EQ(render(rate, &n, midway), plain) << n.Name << (midway ? " midway" : " before") << ", " << rate << " Hz";
  }
}

}  // namespace
}  // namespace tw
