// Parameters change as fast as one thread can send them while another runs
// blocks: the output stays finite and, under ThreadSanitizer, no data race is
// reported.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "common/wave_record.h"
#include "effect/throngwell.h"

namespace tw {
namespace {

TEST(Concurrency, ParametersChangeWhileBlocksRun) {
  tThrongwell e;
  e.SetInputFormat(test::StereoFormat(48000).data());
  std::atomic<bool> stop{false};
  std::atomic<long> blocks{0}, changes{0}, nonFinite{0};

  std::thread audio([&] {
    std::vector<float> buffer(2 * 256);
    double phase = 0;
    while (!stop.load()) {
      for (int k = 0; k < 256; ++k) {
        buffer[2 * k] = static_cast<float>(0.5 * std::sin(phase));
        phase += 2 * M_PI * 180.0 / 48000.0;
      }
      e.TransformInPlace(buffer.data(), 256);
      for (float x : buffer)
        if (!std::isfinite(x)) nonFinite.fetch_add(1);
      blocks.fetch_add(1);
    }
  });

  std::thread control([&] {
    uint32_t seed = 99;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return seed;
    };
    // Split modes, sections and the formant knobs change most often: they
    // move the clones between rings and retune the engine.
    const int32_t hot[] = {kSplit, kSection, kUnisonFormants, kBassFormants, kAltoFormants, kClones};
    while (!stop.load()) {
      const int32_t index = (next() & 1) ? hot[next() % 6] : static_cast<int32_t>(next() % 21);
      e.SetParameter(index, static_cast<float>(next() % 1001) / 1000.0f);
      if (next() % 500 == 0) e.SetInputFormat(test::StereoFormat((next() & 1) ? 48000 : 96000).data());
      changes.fetch_add(1);
    }
  });

  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  audio.join();
  control.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_GT(changes.load(), 0);
  EXPECT_EQ(nonFinite.load(), 0);
}

}  // namespace
}  // namespace tw
