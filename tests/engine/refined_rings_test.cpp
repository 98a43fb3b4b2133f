// The Refined octaves' rings: an engine holds them only while Refined is
// chosen, takes them at the start of a block, hands them back once Classic
// is chosen, and runs Classic until they are in. None of it is heard: the
// bits are those of an engine whose rings never moved.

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

constexpr tEnsembleEngine::Formant kHalf{1.76f, 0.8f, 8000.0f, 0.05f, 0.8f};
constexpr tEnsembleEngine::Formant kUnison{0.85f, 0.8f, 8000.0f, 0.05f, 0.8f};
constexpr tEnsembleEngine::Formant kDouble{0.57f, 1.5f, 8000.0f, 0.05f, 0.8f};
constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 480;

// A jittered vowel that stops for a while and starts again, so that both
// octaves lock, lose the voice and find it once more.
std::vector<float> Voice() {
  test::tVoice v;
  v.Hz = 150.0;
  v.Jitter = 0.01;
  v.Seconds = 0.6;
  std::vector<float> out = test::MakeVoice(v, kRate);
  v.LeadIn = 0.2;
  v.Hz = 190.0;
  const std::vector<float> second = test::MakeVoice(v, kRate);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// The three outputs of every sample, one after another.
struct tRun {
  std::vector<float> Out;
  void Block(tEnsembleEngine& e, const std::vector<float>& in, size_t at) {
    float bass[kBlock], unison[kBlock], alto[kBlock];
    e.ProcessBlock(in.data() + at, kBlock, bass, unison, alto);
    for (int32_t i = 0; i < kBlock; ++i) Out.insert(Out.end(), {bass[i], unison[i], alto[i]});
  }
};

size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && std::memcmp(&a[i], &b[i], sizeof(float)) == 0) ++i;
  return i;
}

// The tracking of each block: mode[k] for block k, repeated.
TrackingMode ModeOf(const std::vector<TrackingMode>& pattern, size_t block) { return pattern[block % pattern.size()]; }

TEST(RefinedRings, AnEngineHoldsThemOnlyWhileRefinedIsChosen) {
  tEnsembleEngine e;
  e.RequestSettings(kRate, kHalf, kUnison, kDouble);
  e.BeginBlock(true, true, true);
  EXPECT_EQ(e.RefinedBass().RingLength(), 0) << "a Classic engine has made none";
  EXPECT_EQ(e.RefinedAlto().RingLength(), 0);
  EXPECT_EQ(e.HeldBufferSets(), 0u);

  e.RequestTracking(tmRefined);
  EXPECT_EQ(e.RefinedBass().RingLength(), 0) << "taken at the next block, not before";
  e.BeginBlock(true, true, true);
  EXPECT_EQ(e.Tracking(), tmRefined);
  EXPECT_EQ(e.RefinedBass().RingLength(), tRefinedOctaver::RingLengthFor(kRate));
  EXPECT_EQ(e.RefinedAlto().RingLength(), tRefinedOctaver::RingLengthFor(kRate));

  e.RequestTracking(tmClassic);
  e.BeginBlock(true, true, true);
  EXPECT_EQ(e.Tracking(), tmClassic);
  EXPECT_EQ(e.RefinedBass().RingLength(), 0) << "handed back";
  EXPECT_EQ(e.RefinedAlto().RingLength(), 0);
  EXPECT_EQ(e.HeldBufferSets(), 1u) << "the handed-back rings wait for the next request";
  e.RequestSettings(kRate, kHalf, kUnison, kDouble);
  EXPECT_EQ(e.HeldBufferSets(), 0u) << "and go with it";
}

// Refined asked for with no rings handed over runs Classic, sample for
// sample; once the rings come, it runs Refined exactly as an engine that
// was asked at that block.
TEST(RefinedRings, RefinedWaitsInClassicUntilItsRingsAreIn) {
  const std::vector<float> in = Voice();
  tEnsembleEngine::Settings settings{1, kRate, kHalf, kUnison, kDouble, tmRefined};
  tEnsembleEngine::tRefinedRings rings(tRefinedOctaver::RingLengthFor(kRate));
  tEnsembleEngine waiting, reference;
  reference.RequestSettings(kRate, kHalf, kUnison, kDouble);
  tRun a, b;
  const size_t blocks = in.size() / kBlock, arrival = blocks / 3;
  for (size_t k = 0; k < blocks; ++k) {
    if (k == arrival) {
      settings.RefinedRings = &rings;
      reference.RequestTracking(tmRefined);
    }
    waiting.BeginBlock(settings, nullptr, true, true, true);
    reference.BeginBlock(true, true, true);
    EXPECT_EQ(waiting.Tracking(), k < arrival ? tmClassic : tmRefined) << "block " << k;
    a.Block(waiting, in, k * kBlock);
    b.Block(reference, in, k * kBlock);
  }
  EXPECT_TRUE(rings.Taken.load());
  EXPECT_EQ(rings.Bass.size(), 0u) << "the engine had none to hand back";
  EXPECT_EQ(FirstDifference(a.Out, b.Out), a.Out.size());
}

// Switching back and forth, the rings handed back and new ones made at every
// change (or a change undone before any block saw it), sounds exactly as an
// engine that was given its rings once and only switches its tracking.
TEST(RefinedRings, HandingThemBackAndForthIsNotHeard) {
  struct Case {
    const char* Name;
    std::vector<TrackingMode> Pattern;  // the tracking of successive blocks
    bool UndoBetweenBlocks;             // each block's request follows the other one's
  };
  const Case cases[] = {
      {"every block", {tmRefined, tmClassic}, false},
      {"now and then", {tmRefined, tmRefined, tmRefined, tmClassic, tmClassic, tmRefined, tmClassic}, false},
      {"undone before a block", {tmRefined}, true},
      {"undone into Classic", {tmClassic, tmRefined, tmRefined, tmClassic}, true},
  };
  const std::vector<float> in = Voice();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    tEnsembleEngine moving, still;
    moving.RequestSettings(kRate, kHalf, kUnison, kDouble);
    tEnsembleEngine::tRefinedRings rings(tRefinedOctaver::RingLengthFor(kRate));
    tEnsembleEngine::Settings settings{1, kRate, kHalf, kUnison, kDouble, tmClassic, &rings};
    tRun a, b;
    for (size_t k = 0; k < in.size() / kBlock; ++k) {
      const TrackingMode mode = ModeOf(c.Pattern, k);
      if (c.UndoBetweenBlocks) moving.RequestTracking(mode == tmRefined ? tmClassic : tmRefined);
      moving.RequestTracking(mode);
      settings.Tracking = mode;
      moving.BeginBlock(true, true, true);
      still.BeginBlock(settings, nullptr, true, true, true);
      ASSERT_EQ(moving.Tracking(), mode) << "block " << k;
      ASSERT_EQ(still.Tracking(), mode) << "block " << k;
      EXPECT_EQ(moving.RefinedBass().RingLength(), mode == tmRefined ? tRefinedOctaver::RingLengthFor(kRate) : 0);
      a.Block(moving, in, k * kBlock);
      b.Block(still, in, k * kBlock);
    }
    EXPECT_EQ(FirstDifference(a.Out, b.Out), a.Out.size());
  }
}

// A rate's ring holds all the taps reach back to: the lowest voices the
// octaves follow, their longest jumps and comparisons, sound the same from it
// as from the longest ring, at the top of each length's rates.
TEST(RefinedRings, ARatesRingHoldsAllTheTapsReach) {
  for (const int32_t rate : {50000, 100000}) {
    SCOPED_TRACE(rate);
    test::tVoice v;
    v.Hz = 51.0;  // just above the lowest pitch the octaves take
    v.Jitter = 0.02;
    v.Seconds = 1.0;
    std::vector<float> in = test::MakeVoice(v, rate);
    v.Hz = 400.0;
    v.LeadIn = 0.1;
    const std::vector<float> high = test::MakeVoice(v, rate);
    in.insert(in.end(), high.begin(), high.end());
    const int32_t own = tRefinedOctaver::RingLengthFor(rate);
    ASSERT_LT(own, tRefinedOctaver::kLongestRing);
    tEnsembleEngine::tRefinedRings shortRings(own), longRings(tRefinedOctaver::kLongestRing);
    const tEnsembleEngine::Settings a{1, rate, kHalf, kUnison, kDouble, tmRefined, &shortRings};
    const tEnsembleEngine::Settings b{1, rate, kHalf, kUnison, kDouble, tmRefined, &longRings};
    tEnsembleEngine withOwn, withLongest;
    tEnsembleEngine::tBuffers ownBuffers(tEnsembleEngine::RingLengthFor(rate));
    tEnsembleEngine::tBuffers longestBuffers(tEnsembleEngine::RingLengthFor(rate));
    tRun x, y;
    for (size_t k = 0; k + kBlock <= in.size(); k += kBlock) {
      withOwn.BeginBlock(a, &ownBuffers, true, true, true);
      withLongest.BeginBlock(b, &longestBuffers, true, true, true);
      ASSERT_EQ(withOwn.Tracking(), tmRefined);
      ASSERT_EQ(withLongest.Tracking(), tmRefined);
      x.Block(withOwn, in, k);
      y.Block(withLongest, in, k);
    }
    EXPECT_EQ(withOwn.RefinedBass().RingLength(), own);
    EXPECT_EQ(withLongest.RefinedBass().RingLength(), tRefinedOctaver::kLongestRing);
    EXPECT_EQ(FirstDifference(x.Out, y.Out), x.Out.size());
  }
}

// A new rate takes rings of its own length at its first block, and Refined
// goes on there.
TEST(RefinedRings, ANewRateTakesRingsOfItsLength) {
  tEnsembleEngine e;
  e.RequestSettings(44100, kHalf, kUnison, kDouble);
  e.RequestTracking(tmRefined);
  e.BeginBlock(true, true, true);
  EXPECT_EQ(e.RefinedBass().RingLength(), tRefinedOctaver::RingLengthFor(44100));
  e.RequestSettings(96000, kHalf, kUnison, kDouble);
  e.BeginBlock(true, true, true);
  EXPECT_EQ(e.Tracking(), tmRefined);
  EXPECT_EQ(e.RefinedBass().RingLength(), tRefinedOctaver::RingLengthFor(96000));
  EXPECT_EQ(e.RefinedAlto().RingLength(), tRefinedOctaver::RingLengthFor(96000));
  EXPECT_GT(tRefinedOctaver::RingLengthFor(96000), tRefinedOctaver::RingLengthFor(44100));
}

}  // namespace
}  // namespace tw
