// The block-at-a-time ensemble against the frame-by-frame reference it
// replaced (tests/effect/reference): the same input, the same parameter
// changes between blocks (made from another thread, as a host's control
// thread makes them), every split mode, both random modes, dynamics on and
// off, 1 to 32 clones, at three rates, four block sizes and both sample
// formats. The outputs must agree to 1e-5 of the input's peak (16-bit: one
// step), and the process-wide random sequence must be in the same state after
// every block, so that every draw came in the same order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "common/click_measure.h"
#include "common/test_random.h"
#include "common/throngwell_inspector.h"
#include "common/wave_record.h"
#include "effect/reference/reference_throngwell.h"
#include "effect/throngwell.h"
#include "platform/random.h"

namespace tw {
namespace {

using Change = std::vector<std::pair<int32_t, float>>;

// Each step of a run sets these parameters, then lets 50 ms go by (or, in a
// hurried run, a few blocks: restarts then meet clones before their turns).
const std::vector<Change> kSchedule = {
    {},                                                                    // the defaults: 16 clones, dynamics random
    {{kSplit, 1.0f}, {kClones, 1.0f}},                                     // B:U:A, 32 clones
    {{kVibratoRandom, 1.0f}},                                              // both random modes
    {{kDynamicsDepth, 0.0f}},                                              // dynamics off
    {{kClones, 1.0f / 31}, {kSplit, 0.2f}, {kDynamicsRandom, 0.0f}},      // 2 clones, bass
    {{kDynamicsDepth, 0.6f}, {kVibratoRandom, 0.0f}, {kDynamicsRate, 0.9f}},  // plain dynamics, fast
    {{kSplit, 0.4f}, {kClones, 0.0f}},                                     // alto, one clone
    {{kSplit, 0.6f}, {kUnisonFormants, 0.8f}, {kClones, 15.0f / 31}},     // B:U, shifted unison
    {{kSplit, 0.8f}, {kVibratoDepth, 1.0f}, {kVibratoRate, 0.1f}},        // U:A, deep slow vibrato
    {{kVibratoRandom, 1.0f}, {kDynamicsRandom, 1.0f}, {kClones, 1.0f}, {kTiming, 1.0f}, {kSection, 0.75f}},
    {{kMix, 0.4f}, {kDryDelay, 0.3f}, {kBalance, 0.2f}, {kFocus, 0.5f}, {kVibratoRate, 1.0f}},
    {{kGain, 0.7f}, {kBassLevel, 0.8f}, {kAltoLevel, 0.2f}, {kUnisonLevel, 0.6f}, {kSplit, 1.0f}},
    {{kDynamicsRandom, 0.0f}, {kVibratoRandom, 0.0f}, {kClones, 3.0f / 31}, {kSplit, 0.0f}},
    {{kVibratoDepth, 0.2f}, {kTiming, 0.0f}, {kSection, 0.25f}, {kDynamicsDepth, 0.3f}},
};

// A voice: a sawtooth with vibrato and a little noise.
float Voice(int64_t i, double rate, testx::tTestRandom& random) {
  const double t = static_cast<double>(i) / rate;
  const double hz = 180.0 + 40.0 * std::sin(2 * M_PI * 0.7 * t);
  return static_cast<float>(0.45 * (std::fmod(t * hz, 1.0) - 0.5) + 0.05 * std::sin(2 * M_PI * 2000 * t)) +
         static_cast<float>(random.Next() >> 8) * 1e-9f;
}

struct Case {
  uint32_t Rate;
  int32_t Block;
  bool Pcm16;
  bool Hurried;  // a change every few blocks (at least 10 ms) instead of every 50 ms
};

struct Outcome {
  double Worst = 0;       // largest difference, in units of the tolerance
  long RandomMismatches = 0;
  long Blocks = 0;
  long Draws = 0;         // random draws made by the product, so that the test knows the modes ran
};

template <typename Sample>
Outcome Compare(const Case& c, size_t startStep) {
  tReferenceThrongwell reference;
  tThrongwell product;
  Inspect(product).SetGlide(false);  // every change a step at the next block, as the reference makes it
  const auto format = test::StereoFormat(c.Rate, c.Pcm16);
  reference.SetInputFormat(format.data());
  product.SetInputFormat(format.data());
  reference.StartTransform();
  product.StartTransform();

  const double peak = c.Pcm16 ? 0.5 * 30000 : 0.5;
  const double tolerance = c.Pcm16 ? 1.0 : 1e-5 * peak;
  const auto stepFrames = c.Hurried ? std::max<int64_t>(3 * c.Block, static_cast<int64_t>(0.01 * c.Rate))
                                    : static_cast<int64_t>(0.05 * c.Rate);
  const int64_t total = std::max<int64_t>(stepFrames * static_cast<int64_t>(kSchedule.size()),
                                          static_cast<int64_t>(0.7 * c.Rate));
  std::vector<Sample> a(2 * static_cast<size_t>(c.Block)), b(a.size());
  testx::tTestRandom random(11);
  Outcome out;
  size_t step = startStep;
  int64_t nextChange = 0;
  for (int64_t at = 0; at < total; at += c.Block) {
    if (at >= nextChange) {
      const Change& change = kSchedule[step++ % kSchedule.size()];
      std::thread control([&] {
        for (const auto& [index, value] : change) {
          reference.SetParameter(index, value);
          product.SetParameter(index, value);
        }
      });
      control.join();
      nextChange += stepFrames;
    }
    for (int32_t k = 0; k < c.Block; ++k) {
      const float x = Voice(at + k, c.Rate, random);
      a[2 * k] = b[2 * k] = c.Pcm16 ? static_cast<Sample>(std::lrint(x * 30000)) : static_cast<Sample>(x);
      a[2 * k + 1] = b[2 * k + 1] = 0;
    }
    const uint32_t before = RandomState();
    reference.TransformInPlace(a.data(), c.Block);
    const uint32_t after = RandomState();
    SetRandomState(before);
    product.TransformInPlace(b.data(), c.Block);
    out.RandomMismatches += RandomState() != after;
    out.Draws += RandomState() != before;
    SetRandomState(after);
    for (size_t k = 0; k < a.size(); ++k)
      out.Worst = std::max(out.Worst, std::fabs(static_cast<double>(a[k]) - static_cast<double>(b[k])) / tolerance);
    ++out.Blocks;
  }
  return out;
}

class Equivalence : public ::testing::TestWithParam<Case> {};

TEST_P(Equivalence, BlockPathMatchesTheFrameByFrameReference) {
  const Case c = GetParam();
  // Each case starts the schedule at a different step, so the changes meet
  // the rings, turns and engines in different states.
  const size_t start = (c.Rate / 1000 + static_cast<uint32_t>(c.Block)) % kSchedule.size();
  const Outcome o = c.Pcm16 ? Compare<int16_t>(c, start) : Compare<float>(c, start);
  EXPECT_LE(o.Worst, 1.0) << "largest difference in tolerances";
  EXPECT_EQ(o.RandomMismatches, 0) << "of " << o.Blocks << " blocks";
  EXPECT_GT(o.Draws, 0);  // the random modes ran and drew
}

std::vector<Case> Cases() {
  std::vector<Case> v;
  for (uint32_t rate : {44100u, 96000u, 192000u})
    for (int32_t block : {1, 64, 512, 4096})
      for (bool pcm16 : {false, true})
        for (bool hurried : {false, true}) v.push_back({rate, block, pcm16, hurried});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Equivalence, ::testing::ValuesIn(Cases()), [](const auto& test) {
  return std::to_string(test.param.Rate) + "Hz_" + std::to_string(test.param.Block) + "frames_" +
         (test.param.Pcm16 ? "pcm16" : "float") + (test.param.Hurried ? "_hurried" : "");
});

// With the glide on, a change glides in, and once it has settled (the glide,
// a section's warm-up, the slowest clone's read of the glided stretch and its
// first vibrato swing are over) the output is the reference's again, sample
// for sample, and the random sequence is where the reference leaves it. The
// reference's own step at the change is a click by the measure, which shows
// that the measure sees one.
struct SettleCase {
  const char* Name;
  Change From, To;
  bool ReferenceSteps = true;  // the reference's output steps at the change
};

class GlideSettles : public ::testing::TestWithParam<SettleCase> {};

TEST_P(GlideSettles, OnTheReference) {
  const SettleCase& c = GetParam();
  SetRandomState(2026);  // the same draws whatever ran before
  const uint32_t rate = 44100;
  const int32_t block = 512;
  tReferenceThrongwell reference;
  tThrongwell product;
  const auto format = test::StereoFormat(rate);
  reference.SetInputFormat(format.data());
  product.SetInputFormat(format.data());
  for (const auto& [index, value] : c.From) {
    reference.SetParameter(index, value);
    product.SetParameter(index, value);
  }
  const size_t frames = 4 * rate / block * block, change = 3 * rate / 2 / block * block;
  const size_t settled = change + rate, end = settled + rate / 2;
  std::vector<float> a(2 * frames), b(2 * frames);
  for (size_t i = 0; i < frames; ++i) a[2 * i] = b[2 * i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 220.0 * i / rate));
  for (size_t at = 0; at < frames; at += block) {
    if (at == change)
      for (const auto& [index, value] : c.To) {
        reference.SetParameter(index, value);
        product.SetParameter(index, value);
      }
    const uint32_t before = RandomState();
    reference.TransformInPlace(a.data() + 2 * at, block);
    const uint32_t after = RandomState();
    SetRandomState(before);
    product.TransformInPlace(b.data() + 2 * at, block);
    if (at + block >= settled) {
      EXPECT_EQ(RandomState(), after) << "block at " << at;
    }
    SetRandomState(after);
  }
  double glided = 0, settledDifference = 0;
  for (size_t i = 2 * change; i < 2 * (change + rate / 50); ++i) glided = std::max<double>(glided, std::fabs(a[i] - b[i]));
  for (size_t i = 2 * settled; i < 2 * end; ++i)
    settledDifference = std::max<double>(settledDifference, std::fabs(a[i] - b[i]));
  EXPECT_LE(settledDifference, 1e-5 * 0.5);
  if (!c.ReferenceSteps) return;  // a change that goes on from where the sound is, in the reference too
  EXPECT_GT(glided, 1e-3) << "the change did not glide";
  const auto v = test::Judge(a, rate, change, {change - rate / 40, change + rate / 2}, change + rate);
  EXPECT_FALSE(v.Passes()) << "the reference's step: " << v.Describe();
}

const SettleCase kSettleCases[] = {
    {"timing", {}, {{kTiming, 0.9f}}},
    {"clones_up", {}, {{kClones, 1.0f}}},
    {"clones_down", {{kDynamicsRandom, 0.0f}}, {{kClones, 2.0f / 31}}},
    {"split_to_bua", {}, {{kSplit, 1.0f}}},
    {"split_bua_to_unison", {{kSplit, 1.0f}}, {{kSplit, 0.0f}}},
    {"section", {}, {{kSection, 0.75f}}},
    {"mix_and_gain", {}, {{kMix, 0.4f}, {kGain, 0.3f}}},
    {"vibrato_rate", {}, {{kVibratoRate, 0.3f}}},
    {"both_random", {}, {{kVibratoRandom, 1.0f}}, false},
    {"dry_delay", {{kMix, 0.5f}}, {{kDryDelay, 0.41f}}},
    {"dynamics_depth", {{kDynamicsRandom, 0.0f}}, {{kDynamicsDepth, 0.7f}}},
    {"unison_shifted", {}, {{kUnisonFormants, 0.8f}}},
};

INSTANTIATE_TEST_SUITE_P(Changes, GlideSettles, ::testing::ValuesIn(kSettleCases),
                         [](const auto& test) { return std::string(test.param.Name); });

}  // namespace
}  // namespace tw
