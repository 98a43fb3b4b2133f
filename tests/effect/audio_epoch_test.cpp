// The epoch's one word: a block enters and leaves it, a second entry while a
// block runs is refused without touching it, and the set-up side's reclaim
// rule reads it as the Processing flag and the block count it stands for.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "effect/audio_epoch.h"

namespace tw {
namespace {

TEST(AudioEpoch, BlocksEnterAndLeaveAndASecondEntryIsRefused) {
  tAudioEpoch epoch;
  for (uint64_t block = 0; block < 3; ++block) {
    EXPECT_EQ(epoch.Word.load(), 2 * block);
    ASSERT_TRUE(epoch.Enter());
    EXPECT_TRUE(tAudioEpoch::Running(epoch.Word.load()));
    EXPECT_FALSE(epoch.Enter()) << "re-entry while block " << block << " runs";
    EXPECT_EQ(epoch.Word.load(), 2 * block + 1) << "a refused entry changed the word";
    epoch.Leave();
    EXPECT_FALSE(tAudioEpoch::Running(epoch.Word.load()));
  }
}

TEST(AudioEpoch, ASnapshotIsPastItsRetirementOnceNoBlockThatSawItRuns) {
  // The word read after the exchange that replaced a snapshot, and a later
  // read of it.
  const struct {
    uint64_t RetiredAt, Now;
    bool Past;
    const char* Why;
  } cases[] = {
      {4, 4, true, "no block ran then, none runs now"},
      {4, 5, true, "the block running now began after the replacement"},
      {5, 5, false, "the block that ran then still runs"},
      {5, 6, true, "that block ended"},
      {5, 7, true, "that block ended; the one running now began after it"},
      {0, 0, true, "before the first block"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tAudioEpoch::PastRetirement(c.Now, c.RetiredAt), c.Past)
        << "retired at " << c.RetiredAt << ", now " << c.Now << ": " << c.Why;
}

TEST(AudioEpoch, OfThreadsEnteringAtOnceOneRunsAtATime) {
  // Four threads enter as fast as they can; a block counts itself in and out
  // while it runs. Never two inside at once, every entry that was let in
  // left, and the word counts exactly those blocks.
  tAudioEpoch epoch;
  std::atomic<int> inside{0}, mostInside{0};
  std::atomic<uint64_t> blocks{0};
  constexpr uint64_t kBlocksEach = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (uint64_t done = 0; done < kBlocksEach;) {
        if (!epoch.Enter()) continue;
        const int now = inside.fetch_add(1) + 1;
        int most = mostInside.load();
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        inside.fetch_sub(1);
        blocks.fetch_add(1);
        ++done;
        epoch.Leave();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mostInside.load(), 1);
  EXPECT_EQ(blocks.load(), 4 * kBlocksEach);
  EXPECT_EQ(epoch.Word.load(), 2 * 4 * kBlocksEach);
}

}  // namespace
}  // namespace tw
