// Parameters change as fast as one thread can send them while another runs
// blocks: the output stays finite and, under ThreadSanitizer, no data race is
// reported. The set-up side hands every change over as a snapshot (settings,
// vibrato tables and, on a rate change, new rings); these tests swap them as
// fast as they can while blocks run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "common/test_random.h"
#include "common/throngwell_inspector.h"
#include "common/wave_record.h"
#include "effect/throngwell.h"

namespace tw {
namespace {

using testx::tTestRandom;

struct Storm {
  tThrongwell E;
  std::atomic<bool> Stop{false};
  std::atomic<long> Blocks{0}, Unprocessed{0}, NonFinite{0}, Changes{0};

  // Blocks of 256 frames whose second channel starts as NaN: a processed
  // block writes a finite value over every one of them.
  void Audio() {
    std::vector<float> buffer(2 * 256);
    double phase = 0;
    while (!Stop.load()) {
      for (int k = 0; k < 256; ++k) {
        buffer[2 * k] = static_cast<float>(0.5 * std::sin(phase));
        buffer[2 * k + 1] = NAN;
        phase += 2 * M_PI * 180.0 / 48000.0;
      }
      E.TransformInPlace(buffer.data(), 256);
      bool processed = true;
      for (int k = 0; k < 256; ++k) {
        processed = processed && !std::isnan(buffer[2 * k + 1]);
        if (!std::isfinite(buffer[2 * k]) || std::isinf(buffer[2 * k + 1])) NonFinite.fetch_add(1);
      }
      if (!processed) Unprocessed.fetch_add(1);
      Blocks.fetch_add(1);
    }
  }

  void Run(std::vector<std::thread>& controls) {
    std::thread audio([&] { Audio(); });
    std::this_thread::sleep_for(std::chrono::seconds(3));
    Stop = true;
    audio.join();
    for (auto& t : controls) t.join();
  }
};

TEST(Concurrency, ParametersChangeWhileBlocksRun) {
  Storm s;
  s.E.SetInputFormat(test::StereoFormat(48000).data());
  std::vector<std::thread> controls;
  controls.emplace_back([&] {
    tTestRandom random(99);
    // Split modes, sections and the formant knobs change most often: they
    // move the clones between rings and retune the engine; the vibrato rate
    // and depth rebuild the tables.
    const int32_t hot[] = {kSplit, kSection, kUnisonFormants, kBassFormants, kAltoFormants, kClones, kVibratoRate,
                           kVibratoDepth};
    while (!s.Stop.load()) {
      const int32_t index = (random.Next() & 1) ? hot[random.Next() % 8] : static_cast<int32_t>(random.Next() % 21);
      s.E.SetParameter(index, static_cast<float>(random.Next() % 1001) / 1000.0f);
      if (random.Next() % 500 == 0) s.E.SetInputFormat(test::StereoFormat((random.Next() & 1) ? 48000 : 96000).data());
      s.Changes.fetch_add(1);
    }
  });
  s.Run(controls);
  EXPECT_GT(s.Blocks.load(), 0);
  EXPECT_GT(s.Changes.load(), 0);
  EXPECT_EQ(s.NonFinite.load(), 0);
  EXPECT_EQ(s.Unprocessed.load(), 0);
}

TEST(Concurrency, RatesStopsAndParametersFromThreeThreadsNeverCostABlock) {
  // One thread changes the rate between sizes that need rings of three
  // lengths, one storms parameters that rebuild the tables and flip the
  // random modes, one stops and starts the transform: every block is still
  // processed, and once the storm is over every replaced snapshot is freed.
  Storm s;
  s.E.SetInputFormat(test::StereoFormat(44100).data());
  std::vector<std::thread> controls;
  controls.emplace_back([&] {
    tTestRandom random(5);
    const uint32_t rates[] = {44100, 96000, 192000};
    while (!s.Stop.load()) {
      s.E.SetInputFormat(test::StereoFormat(rates[random.Next() % 3]).data());
      s.Changes.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  controls.emplace_back([&] {
    tTestRandom random(17);
    const int32_t hot[] = {kVibratoRate, kVibratoDepth, kVibratoRandom, kDynamicsRandom, kDynamicsRate, kClones, kTiming};
    while (!s.Stop.load()) {
      s.E.SetParameter(hot[random.Next() % 7], static_cast<float>(random.Next() % 1001) / 1000.0f);
      s.Changes.fetch_add(1);
    }
  });
  controls.emplace_back([&] {
    while (!s.Stop.load()) {
      s.E.StopTransform();
      s.E.StartTransform();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  s.Run(controls);
  EXPECT_GT(s.Blocks.load(), 100);
  EXPECT_GT(s.Changes.load(), 100);
  EXPECT_EQ(s.NonFinite.load(), 0);
  EXPECT_EQ(s.Unprocessed.load(), 0);
  // When the storm stops, the audio thread may still hold a snapshot back
  // until its glide is over, work from another and glide from a third. Once
  // blocks have run on with no further change, every replaced one is freed.
  std::vector<float> quiet(2 * 256, 0.0f);
  for (int block = 0; block < 4000 && Inspect(s.E).RetiredSnapshots() > 0; ++block) {
    s.E.TransformInPlace(quiet.data(), 256);
    s.E.StartTransform();
  }
  EXPECT_EQ(Inspect(s.E).RetiredSnapshots(), 0u);
}

// The host's format switches between mono 16-bit and stereo float while
// another thread processes long blocks (many stretches each). A block keeps
// the format it took at its start: its frames are all written in one layout,
// never some stretches in one and the rest in the other. The buffer has room
// for the wider layout and starts as all ones: a mono 16-bit block leaves
// everything past its 2 bytes a frame untouched; a stereo float block writes
// a finite float into both channels of every frame.
TEST(Concurrency, AFormatSetWhileBlocksRunAppliesFromTheNextBlock) {
  tThrongwell e;
  e.SetInputFormat(test::StereoFormat(48000).data());
  e.SetParameter(kClones, 1.0f);
  e.SetParameter(kSplit, 1.0f);
  const std::vector<uint8_t> monoPcm = test::WaveRecord(1, 1, 48000, 16), stereoFloat = test::StereoFormat(48000);
  std::atomic<bool> stop{false};
  std::atomic<long> switches{0};
  std::thread control([&] {
    for (bool mono = true; !stop.load(); mono = !mono) {
      e.SetInputFormat((mono ? monoPcm : stereoFloat).data());
      switches.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  constexpr int32_t kFrames = 4096;
  std::vector<uint8_t> buffer(8 * kFrames);
  long blocks = 0, mixed = 0, monoBlocks = 0, stereoBlocks = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until || monoBlocks == 0 || stereoBlocks == 0) {
    std::fill(buffer.begin(), buffer.end(), 0xFF);
    for (int32_t k = 0; k < kFrames; ++k) {
      const auto x = static_cast<int16_t>(3000.0 * std::sin(0.05 * k));
      std::memcpy(&buffer[2 * static_cast<size_t>(k)], &x, 2);  // in whichever layout the block takes
    }
    e.TransformInPlace(buffer.data(), kFrames);
    const bool tailUntouched = std::all_of(buffer.begin() + 2 * kFrames, buffer.end(), [](uint8_t b) { return b == 0xFF; });
    bool everyFloatWritten = true;
    for (int32_t k = 0; k < 2 * kFrames && everyFloatWritten; ++k) {
      float v;
      std::memcpy(&v, &buffer[4 * static_cast<size_t>(k)], 4);
      everyFloatWritten = std::isfinite(v);
    }
    monoBlocks += tailUntouched;
    stereoBlocks += everyFloatWritten;
    mixed += !tailUntouched && !everyFloatWritten;
    ++blocks;
    if (blocks > 200000) break;
  }
  stop = true;
  control.join();
  EXPECT_GT(switches.load(), 10);
  EXPECT_GT(monoBlocks, 0);
  EXPECT_GT(stereoBlocks, 0);
  EXPECT_EQ(mixed, 0) << "of " << blocks << " blocks";
}

// The host's layout (one or two channels, 16-bit or float) and its rate
// change from one thread while another storms the parameters and a third
// runs blocks in a buffer sized for the widest layout, with a guard behind
// it. The input is a finite left channel and NaN right channel in the float
// layout. Whatever layout a block takes, it writes within its own frames:
// either it is a stereo float block (every sample written and finite) or the
// second half of the buffer, beyond every narrower layout's frames, is left
// as it came. The guard is never touched.
TEST(Concurrency, LayoutsRatesAndParametersChangeTogether) {
  tThrongwell e;
  e.SetInputFormat(test::StereoFormat(48000).data());
  const uint32_t rates[] = {22050, 48000, 96000, 192000};
  std::atomic<bool> stop{false};
  std::atomic<long> switches{0}, changes{0};
  std::thread layouts([&] {
    tTestRandom random(23);
    while (!stop.load()) {
      const uint32_t r = random.Next();
      const uint16_t channels = (r & 1) ? 2 : 1;
      const bool pcm = (r & 2) != 0;
      e.SetInputFormat(test::WaveRecord(pcm ? 1 : 3, channels, rates[(r >> 2) % 4], pcm ? 16 : 32).data());
      switches.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  std::thread parameters([&] {
    tTestRandom random(29);
    const int32_t hot[] = {kSplit, kClones, kDryDelay, kUnisonFormants, kSection, kVibratoDepth};
    while (!stop.load()) {
      e.SetParameter(hot[random.Next() % 6], random.Unit());
      changes.fetch_add(1);
    }
  });

  constexpr int32_t kFrames = 512, kFloats = 2 * kFrames, kGuard = 64;
  std::vector<float> buffer(kFloats + kGuard), input(kFloats);
  for (int32_t k = 0; k < kFrames; ++k) {
    input[2 * static_cast<size_t>(k)] = static_cast<float>(0.4 * std::sin(0.03 * k));
    input[2 * static_cast<size_t>(k) + 1] = NAN;
  }
  long blocks = 0, wide = 0, narrow = 0, outside = 0, guard = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until || wide == 0 || narrow == 0) {
    std::copy(input.begin(), input.end(), buffer.begin());
    std::fill(buffer.begin() + kFloats, buffer.end(), 7.0f);
    e.TransformInPlace(buffer.data(), kFrames);
    const bool allFinite =
        std::all_of(buffer.begin(), buffer.begin() + kFloats, [](float v) { return std::isfinite(v); });
    // Bit for bit: NaNs compare unequal.
    const bool secondHalfAsItCame =
        std::memcmp(buffer.data() + kFrames, input.data() + kFrames, sizeof(float) * kFrames) == 0;
    wide += allFinite;
    narrow += secondHalfAsItCame;
    outside += !allFinite && !secondHalfAsItCame;
    guard += !std::all_of(buffer.begin() + kFloats, buffer.end(), [](float v) { return v == 7.0f; });
    if (++blocks > 400000) break;
  }
  stop = true;
  layouts.join();
  parameters.join();
  EXPECT_GT(switches.load(), 10);
  EXPECT_GT(changes.load(), 100);
  EXPECT_GT(wide, 0);
  EXPECT_GT(narrow, 0);
  EXPECT_EQ(outside, 0) << "of " << blocks << " blocks";
  EXPECT_EQ(guard, 0) << "of " << blocks << " blocks";
}

}  // namespace
}  // namespace tw
