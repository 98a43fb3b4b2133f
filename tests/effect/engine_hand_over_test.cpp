// The pitch engine's settings and buffers reach it with the effect's own
// snapshot: a rate of another ring length brings its buffers along, the
// engine takes them in the first block that runs it, and the set-up side
// lets go of them once they are taken.

#include <gtest/gtest.h>

#include <vector>

#include "common/throngwell_inspector.h"
#include "common/wave_record.h"
#include "effect/throngwell.h"

namespace tw {
namespace {

void RunBlock(tThrongwell& e, int32_t frames = 256) {
  std::vector<float> block(2 * static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) block[2 * static_cast<size_t>(i)] = (i % 100) < 50 ? 0.3f : -0.3f;
  e.TransformInPlace(block.data(), frames);
}

TEST(EngineHandOver, ANewRingLengthTravelsWithItsSnapshotAndIsLetGoOnceTaken) {
  tThrongwell e;
  e.SetParameter(kSplit, 0.2f);  // Bass: the engine runs
  e.SetInputFormat(test::StereoFormat(44100).data());
  RunBlock(e);
  EXPECT_EQ(Inspect(e).EngineRingLength(), tEnsembleEngine::RingLengthFor(44100));

  struct Step {
    int32_t Rate;
    bool NewLength;  // than the rate before
  };
  const Step steps[] = {{48000, false}, {96000, true}, {88200, false}, {44100, true}, {192000, true}};
  for (const Step& s : steps) {
    e.SetInputFormat(test::StereoFormat(s.Rate).data());
    EXPECT_EQ(Inspect(e).EngineBuffersPending(), s.NewLength) << s.Rate;
    RunBlock(e);
    EXPECT_EQ(Inspect(e).EngineRingLength(), tEnsembleEngine::RingLengthFor(s.Rate)) << s.Rate;
    // The next set-up sees them taken: later snapshots no longer name them.
    e.SetParameter(kMix, e.GetParameter(kMix) == 1.0f ? 0.9f : 1.0f);
    EXPECT_FALSE(Inspect(e).EngineBuffersPending()) << s.Rate;
  }
}

TEST(EngineHandOver, BuffersWaitForABlockThatRunsTheEngine) {
  tThrongwell e;  // Unison, unshifted: the engine does not run
  e.SetInputFormat(test::StereoFormat(44100).data());
  e.SetInputFormat(test::StereoFormat(96000).data());
  const int32_t before = Inspect(e).EngineRingLength();
  for (int k = 0; k < 3; ++k) RunBlock(e);
  e.SetParameter(kMix, 0.5f);
  EXPECT_TRUE(Inspect(e).EngineBuffersPending());
  EXPECT_EQ(Inspect(e).EngineRingLength(), before);
  e.SetParameter(kSplit, 0.4f);  // Alto
  // A small block begins the crossfade to the new split after its frames:
  // the engine runs from the next one on.
  RunBlock(e);
  EXPECT_EQ(Inspect(e).EngineRingLength(), before);
  RunBlock(e);
  EXPECT_EQ(Inspect(e).EngineRingLength(), tEnsembleEngine::RingLengthFor(96000));
}

}  // namespace
}  // namespace tw
