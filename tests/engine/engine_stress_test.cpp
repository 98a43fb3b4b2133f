// Requests from a set-up thread as fast as it can make them, rates of every
// ring length among them, while an audio thread runs blocks: every block sees
// one consistent set of buffers and settings from one request (never a mix
// of two), and once the storm is over the engine ends at the last request
// with nothing left over. Run under ThreadSanitizer.

#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "engine/ensemble_engine.h"

namespace tw {
namespace {

TEST(EnsembleEngineStress, RequestStormDuringBlocks) {
  tEnsembleEngine e;
  const int32_t rates[] = {44100, 96000, 192000, 48000, 22050, 88200};
  std::atomic<bool> done{false};
  std::atomic<int> inconsistent{0};
  std::atomic<int> torn{0};
  std::atomic<long> blocks{0};
  const tEnsembleEngine::Formant first{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  e.RequestSettings(44100, first, first, first);

  std::thread audio([&] {
    uint32_t i = 0;
    while (!done.load() || blocks.load() < 200) {
      e.BeginBlock((i & 1) != 0, (i & 2) != 0, true);
      const tFormantShifter& f = e.FormantShifter();
      if (f.StorageLength() != f.BufferLength || e.Bass().StorageLength() != f.BufferLength ||
          e.Alto().StorageLength() != f.BufferLength || e.Bass().BufferLength != f.BufferLength) {
        inconsistent.fetch_add(1);
      }
      // Every value of a request carries the same number.
      const float v = f.Head(tFormantShifter::kHalf).Factor;
      for (int h = 0; h < 3; ++h) {
        const tFormantShiftedPlaybackHead& head = f.Head(h);
        if (head.Factor != v || head.LowEdgeFactor != v || head.HighEdgeHz != v || head.FadeInFraction != v ||
            head.FadeOutFraction != v) {
          torn.fetch_add(1);
        }
      }
      for (int n = 0; n < 64; ++n, ++i) e.Process(static_cast<float>(0.4 * std::sin(0.02 * i)));
      blocks.fetch_add(1);
    }
  });

  // The storm begins once the first request is in (the first block takes
  // it: its buffers are the ones the engine was made with). Before that the
  // heads hold what the engine was constructed with, which is no request; on
  // a busy machine the audio thread may start late, and a storm that came
  // first could leave it a few blocks on those while the buffers of a new
  // rate are on their way.
  while (blocks.load() < 1) std::this_thread::yield();
  for (int k = 0; k < 400; ++k) {
    const float v = 1.0f + 0.001f * static_cast<float>(k);
    e.RequestSettings(rates[k % 6], {v, v, v, v, v}, {v, v, v, v, v}, {v, v, v, v, v});
    if (k % 8 == 0) std::this_thread::yield();
  }
  const tEnsembleEngine::Formant last{1.5f, 1.5f, 1.5f, 1.5f, 1.5f};
  e.RequestSettings(96000, last, last, last);
  const long seen = blocks.load();
  while (blocks.load() < seen + 2) std::this_thread::yield();
  done.store(true);
  audio.join();

  EXPECT_EQ(inconsistent.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(e.FormantShifter().SampleRate, 96000);
  EXPECT_EQ(e.FormantShifter().BufferLength, 65536);
  EXPECT_EQ(e.FormantShifter().Head(tFormantShifter::kHalf).Factor, 1.5f);
  e.RequestSettings(96000, last, last, last);
  EXPECT_EQ(e.HeldBufferSets(), 0u);
}

}  // namespace
}  // namespace tw
