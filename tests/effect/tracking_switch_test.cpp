// The tracking mode switches while blocks run. The Refined octaves' rings are
// made on the set-up side only while Refined is chosen, travel with the
// snapshot, and are handed back and freed once Classic is chosen again; the
// audio thread never waits for them and never reads a ring it lacks.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "common/eventually.h"
#include "common/test_random.h"
#include "common/throngwell_inspector.h"
#include "common/wave_record.h"
#include "effect/throngwell.h"

namespace tw {
namespace {

constexpr float kClassic = 0.0f, kRefined = 1.0f;

// A 32-clone B:U:A instance: every section of the engine runs.
void SingInThreeSections(tThrongwell& e, uint32_t rate) {
  e.SetInputFormat(test::StereoFormat(rate).data());
  e.SetParameter(kClones, 1.0f);
  e.SetParameter(kSplit, 1.0f);  // B:U:A
  e.SetParameter(kUnisonFormants, 0.8f);
}

// Blocks of a sung tone whose second channel starts as NaN: a processed
// block writes a finite value over every one of them.
struct tBlocks {
  std::vector<float> Buffer;
  double Phase = 0;
  long NonFinite = 0, Unprocessed = 0;

  void Run(tThrongwell& e, int32_t frames, uint32_t rate) {
    Buffer.resize(2 * static_cast<size_t>(frames));
    for (int32_t k = 0; k < frames; ++k) {
      Buffer[2 * k] = static_cast<float>(0.4 * std::sin(Phase) + 0.1 * std::sin(3 * Phase));
      Buffer[2 * k + 1] = NAN;
      Phase += 2 * std::numbers::pi * 170.0 / rate;
    }
    e.TransformInPlace(Buffer.data(), frames);
    bool processed = true;
    for (int32_t k = 0; k < frames; ++k) {
      processed = processed && !std::isnan(Buffer[2 * k + 1]);
      if (!std::isfinite(Buffer[2 * k]) || std::isinf(Buffer[2 * k + 1])) ++NonFinite;
    }
    if (!processed) ++Unprocessed;
  }
};

TEST(TrackingSwitch, OnlyARefinedInstanceHoldsTheRefinedRings) {
  tThrongwell e;
  SingInThreeSections(e, 48000);
  tBlocks blocks;
  for (int k = 0; k < 20; ++k) blocks.Run(e, 512, 48000);
  EXPECT_EQ(Inspect(e).EngineTracking(), tmClassic);
  EXPECT_EQ(Inspect(e).EngineRefinedRingLength(), 0) << "Classic has made none";
  EXPECT_FALSE(Inspect(e).EngineRingsPending());

  e.SetParameter(kTracking, kRefined);
  EXPECT_TRUE(Inspect(e).EngineRingsPending()) << "made on the set-up side";
  blocks.Run(e, 512, 48000);
  EXPECT_EQ(Inspect(e).EngineTracking(), tmRefined);
  EXPECT_EQ(Inspect(e).EngineRefinedRingLength(), tRefinedOctaver::RingLengthFor(48000));

  e.SetParameter(kTracking, kClassic);
  blocks.Run(e, 512, 48000);
  EXPECT_EQ(Inspect(e).EngineTracking(), tmClassic);
  EXPECT_EQ(Inspect(e).EngineRefinedRingLength(), 0) << "handed back";
  // The next set-up lets go of the set that holds them; it is freed with
  // the last snapshot that names it (a set-up call frees what is done).
  e.SetParameter(kMix, 0.9f);
  EXPECT_FALSE(Inspect(e).EngineRingsPending());
  for (int k = 0; k < 200 && Inspect(e).RetiredSnapshots() > 0; ++k) {
    blocks.Run(e, 512, 48000);
    e.StartTransform();
  }
  EXPECT_EQ(Inspect(e).RetiredSnapshots(), 0u);
  EXPECT_EQ(blocks.NonFinite, 0);
  EXPECT_EQ(blocks.Unprocessed, 0);
}

// One thread switches the tracking as fast as it can, now and then at a rate
// of another ring length (where Refined must wait for the engine's new
// buffers as well as its own rings), while another runs blocks of every
// size: every block is processed and finite, nothing is read outside a
// buffer (AddressSanitizer) and no access races (ThreadSanitizer). Once it
// is over, the instance runs the tracking last chosen, holds the rings only
// if that is Refined, and frees every replaced snapshot.
TEST(TrackingSwitch, SwitchesAndRatesWhileBlocksRun) {
  for (float last : {kClassic, kRefined}) {
    SCOPED_TRACE(last == kRefined ? "ends in Refined" : "ends in Classic");
    tThrongwell e;
    SingInThreeSections(e, 48000);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> rate{48000};
    std::atomic<long> blocksRun{0};
    tBlocks blocks;
    std::thread audio([&] {
      const int32_t sizes[] = {1, 64, 512, 17, 2048};
      for (int k = 0; !done.load() || k < 50; ++k) {
        blocks.Run(e, sizes[k % 5], rate.load());
        blocksRun.fetch_add(1);
      }
    });
    testx::tTestRandom random(last == kRefined ? 31u : 7u);
    const uint32_t rates[] = {44100, 48000, 96000, 192000};
    for (int change = 0; change < 1200; ++change) {
      e.SetParameter(kTracking, (random.Next() & 1) ? kRefined : kClassic);
      if (change % 60 == 0) {
        const uint32_t next = rates[random.Next() % 4];
        e.SetInputFormat(test::StereoFormat(next).data());
        rate.store(next);
      }
      // Let blocks run between some of the switches, so that they meet the
      // rings at every stage of their way.
      if (change % 8 == 0) {
        const long seen = blocksRun.load();
        ASSERT_TRUE(testx::Eventually([&] { return blocksRun.load() > seen; })) << "the blocks stopped";
      }
    }
    e.SetParameter(kTracking, last == kRefined ? kClassic : kRefined);
    e.SetParameter(kTracking, last);
    done.store(true);
    audio.join();
    EXPECT_EQ(blocks.NonFinite, 0);
    EXPECT_EQ(blocks.Unprocessed, 0);

    // Quiet now: the instance settles in the last tracking.
    blocks.Run(e, 512, rate.load());
    EXPECT_EQ(Inspect(e).EngineTracking(), last == kRefined ? tmRefined : tmClassic);
    EXPECT_EQ(Inspect(e).EngineRefinedRingLength(), last == kRefined ? tRefinedOctaver::RingLengthFor(rate.load()) : 0);
    e.SetParameter(kMix, 0.9f);
    for (int k = 0; k < 400 && Inspect(e).RetiredSnapshots() > 0; ++k) {
      blocks.Run(e, 512, rate.load());
      e.StartTransform();
    }
    EXPECT_EQ(Inspect(e).RetiredSnapshots(), 0u);
  }
}

}  // namespace
}  // namespace tw
