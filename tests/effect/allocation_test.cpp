// The audio path must never touch the heap once the format is set: every
// malloc-family call and every operator new in this program is counted, and
// the count must stay at zero across blocks in every configuration the block
// code distinguishes.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "common/heap_counter.h"
#include "common/test_random.h"
#include "common/wave_record.h"
#include "effect/throngwell.h"

namespace tw {
namespace {

// Every thread's heap use counts, from before the first test.
const bool kCountingEverywhere = (test::HeapCounter::CountEveryThread(true), true);

struct Setting {
  const char* Name;
  std::vector<std::pair<int32_t, float>> Params;
};

TEST(AudioPath, AllocatesNothingInAnyConfiguration) {
  const std::vector<Setting> settings = {
      {"default", {}},
      {"one clone, no dynamics", {{kClones, 0.0f}, {kDynamicsDepth, 0.0f}}},
      {"32 clones, both random", {{kClones, 1.0f}, {kVibratoRandom, 1.0f}, {kDynamicsRandom, 1.0f}}},
      {"bass", {{kSplit, 0.2f}}},
      {"alto", {{kSplit, 0.4f}, {kAltoFormants, 1.0f}}},
      {"B:U shifted", {{kSplit, 0.6f}, {kUnisonFormants, 0.0f}}},
      {"U:A shifted", {{kSplit, 0.8f}, {kUnisonFormants, 1.0f}}},
      {"B:U:A, 32 clones, shifted", {{kSplit, 1.0f}, {kClones, 1.0f}, {kUnisonFormants, 0.8f}}},
      {"dry mix, delay, wide", {{kMix, 0.3f}, {kDryDelay, 1.0f}, {kFocus, 0.0f}, {kBalance, 0.0f}, {kGain, 1.0f}}},
      {"loose timing, deep vibrato", {{kTiming, 1.0f}, {kVibratoDepth, 1.0f}, {kVibratoRate, 0.0f}}},
  };
  const int32_t frames = 512;
  for (uint32_t rate : {44100u, 192000u}) {
    for (bool pcm16 : {false, true}) {
      for (const Setting& s : settings) {
        tThrongwell e;
        e.SetInputFormat(test::StereoFormat(rate, pcm16).data());
        for (const auto& [index, value] : s.Params) e.SetParameter(index, value);
        std::vector<float> f(2 * frames);
        std::vector<int16_t> i16(2 * frames);
        long during = 0;
        // A sawtooth with a little noise: voiced enough for the engine to
        // find cycles of every length, long enough for many of them.
        testx::tTestRandom random(7);
        for (int block = 0; block < 60; ++block) {
          for (int32_t k = 0; k < frames; ++k) {
            const double t = (block * frames + k) / static_cast<double>(rate);
            const double hz = 90.0 + 300.0 * block / 60.0;
            const float x = static_cast<float>(0.5 * (std::fmod(t * hz, 1.0) - 0.5)) + (random.Next() >> 24) * 1e-4f;
            f[2 * k] = x;
            i16[2 * k] = static_cast<int16_t>(x * 20000);
          }
          const long before = test::HeapCounter::Operations();
          e.TransformInPlace(pcm16 ? static_cast<void*>(i16.data()) : f.data(), frames);
          during += test::HeapCounter::Operations() - before;
        }
        EXPECT_EQ(during, 0) << s.Name << " at " << rate << (pcm16 ? " Hz, 16-bit" : " Hz, float");
      }
    }
  }
}

TEST(AudioPath, AllocatesNothingAcrossRateChangesAndTableRebuilds) {
  // The set-up side builds new rings and tables for every rate and hands
  // them over; taking them at the start of a block allocates and frees
  // nothing, nor does processing on the new ones.
  tThrongwell e;
  e.SetParameter(kClones, 1.0f);
  e.SetParameter(kSplit, 1.0f);
  std::vector<float> f(2 * 256, 0.25f);
  long during = 0;
  for (uint32_t rate : {44100u, 96000u, 192000u, 48000u, 192000u, 44100u}) {
    e.SetInputFormat(test::StereoFormat(rate).data());
    for (int k = 0; k < 6; ++k) {
      e.SetParameter(kVibratoRate, 0.1f * k);
      e.SetParameter(kVibratoRandom, (k & 1) ? 1.0f : 0.0f);
      for (int block = 0; block < 4; ++block) {
        for (size_t i = 0; i < f.size(); i += 2) f[i] = 0.3f * static_cast<float>(std::sin(0.03 * (i + block)));
        const long before = test::HeapCounter::Operations();
        e.TransformInPlace(f.data(), 256);
        during += test::HeapCounter::Operations() - before;
      }
    }
    EXPECT_EQ(during, 0) << rate;
  }
}

// The tracking switches before blocks, back and forth and at new rates: the
// Refined rings are made and freed on the set-up side, and a block that
// takes them in or hands them back allocates and frees nothing.
TEST(AudioPath, AllocatesNothingAcrossTrackingSwitches) {
  tThrongwell e;
  e.SetParameter(kClones, 1.0f);
  e.SetParameter(kSplit, 1.0f);
  std::vector<float> f(2 * 128, 0.25f);
  long during = 0;
  int block = 0;
  for (uint32_t rate : {48000u, 96000u, 44100u}) {
    e.SetInputFormat(test::StereoFormat(rate).data());
    for (int k = 0; k < 24; ++k) {
      e.SetParameter(kTracking, (k % 3 == 1) ? 0.0f : 1.0f);
      if (k % 5 == 4) e.SetParameter(kTracking, 0.0f);  // and back before a block saw it
      for (int b = 0; b < 3; ++b, ++block) {
        for (size_t i = 0; i < f.size(); i += 2) f[i] = 0.3f * static_cast<float>(std::sin(0.05 * (i + 128 * block)));
        const long before = test::HeapCounter::Operations();
        e.TransformInPlace(f.data(), 128);
        during += test::HeapCounter::Operations() - before;
      }
    }
    EXPECT_EQ(during, 0) << rate;
  }
}

// Automation: every parameter in turn gets a new value before every 64-frame
// block (gain glides retargeted, crossfades held back while one runs); the
// blocks allocate and free nothing.
TEST(AudioPath, AllocatesNothingUnderAutomation) {
  tThrongwell e;
  e.SetInputFormat(test::StereoFormat(48000).data());
  e.SetParameter(kClones, 1.0f);
  e.SetParameter(kSplit, 1.0f);
  std::vector<float> f(2 * 64, 0.25f);
  for (int32_t index = 0; index < kThrongwellParamCount; ++index) {
    long during = 0;
    for (int block = 0; block < 200; ++block) {
      e.SetParameter(index, 0.3f + 0.4f * static_cast<float>(block % 50) / 50.0f);
      for (size_t i = 0; i < f.size(); i += 2) f[i] = 0.3f * static_cast<float>(std::sin(0.03 * (i + 64 * block)));
      const long before = test::HeapCounter::Operations();
      e.TransformInPlace(f.data(), 64);
      during += test::HeapCounter::Operations() - before;
    }
    EXPECT_EQ(during, 0) << "parameter " << index;
  }
}

TEST(AudioPath, TheCounterSeesTheLibrarysAllocations) {
  const long before = test::HeapCounter::Operations();
  { tThrongwell e; }  // rings, clones, tables and engine buffers
  EXPECT_GT(test::HeapCounter::Operations() - before, 40);
}

}  // namespace
}  // namespace tw
