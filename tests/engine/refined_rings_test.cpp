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
  EXPECT_EQ(e.RefinedBass().RingLength(), tRefinedOctaver::kRingLength);
  EXPECT_EQ(e.RefinedAlto().RingLength(), tRefinedOctaver::kRingLength);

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
  tEnsembleEngine::tRefinedRings rings(tRefinedOctaver::kRingLength);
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
    tEnsembleEngine::tRefinedRings rings(tRefinedOctaver::kRingLength);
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
      EXPECT_EQ(moving.RefinedBass().RingLength(), mode == tmRefined ? tRefinedOctaver::kRingLength : 0);
      a.Block(moving, in, k * kBlock);
      b.Block(still, in, k * kBlock);
    }
    EXPECT_EQ(FirstDifference(a.Out, b.Out), a.Out.size());
  }
}

}  // namespace
}  // namespace tw
