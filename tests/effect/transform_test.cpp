// The audio path as a host sees it, through the exports.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "common/test_random.h"
#include "host_fixture.h"
#include "throngwell/parameters.h"

namespace tw {
namespace {

using enum throngwell::ParameterIndex;

using test::AllFinite;
using test::HostedEffect;
using test::Sine;

std::vector<float> Noise(size_t n, uint32_t seed = 1) {
  testx::tTestRandom random(seed);
  std::vector<float> v(n);
  for (float& x : v) x = static_cast<float>(random.Next()) / 4294967296.0f - 0.5f;
  return v;
}

TEST(DryPath, BalanceSetsTheDryShareOfEachSide) {
  struct Case {
    float Balance, Left, Right;
  };
  for (const Case& c : {Case{0.5f, 0.65f, 0.65f}, Case{0.0f, 0.975f, 0.325f}, Case{1.0f, 0.325f, 0.975f}}) {
    HostedEffect e;
    e.Set(kMix, 0.0f);
    e.Set(kBalance, c.Balance);
    const auto in = Noise(2000);
    const auto out = e.Run(in);
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_NEAR(out[2 * i], c.Left * in[i], 1e-6f) << c.Balance << " at " << i;
      ASSERT_NEAR(out[2 * i + 1], c.Right * in[i], 1e-6f) << c.Balance << " at " << i;
    }
  }
}

TEST(DryPath, UnisonLevelAndGainScaleIt) {
  HostedEffect e;
  e.Set(kMix, 0.0f);
  e.Set(kUnisonLevel, 1.0f);  // +10 dB on the dry path as well
  e.Set(kGain, 0.25f);        // -10 dB
  const auto in = Noise(1000);
  const auto out = e.Run(in);
  for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[2 * i], 0.65f * in[i], 1e-6f);
  HostedEffect loud;
  loud.Set(kMix, 0.0f);
  loud.Set(kUnisonLevel, 1.0f);
  const auto louder = loud.Run(in);
  EXPECT_NEAR(louder[20] / out[20], 3.16228f, 1e-3f);
}

TEST(DryPath, DryDelayLagsByAQuarterSecondAtMost) {
  HostedEffect e;
  e.Set(kMix, 0.0f);
  e.Set(kDryDelay, 1.0f);
  std::vector<float> in(12000, 0.0f);
  in[0] = 1.0f;
  const auto out = e.Run(in);
  for (size_t i = 0; i < in.size(); ++i) {
    if (i == 11025) {
      EXPECT_NEAR(out[2 * i], 0.65f, 1e-6f);
    } else {
      ASSERT_LT(std::fabs(out[2 * i]), 1e-20f) << i;
    }
  }
}

TEST(Pcm16, RoundsHalfToEvenAndSaturates) {
  HostedEffect e(44100, true);
  e.Set(kMix, 0.0f);
  e.Set(kFocus, 0.0f);
  // Find a balance at which the dry path's left share is exactly 0.5, so
  // that odd inputs land on halves.
  float balance = 0.6153846f;
  for (int i = 0; i < 1000 && 1.3f * (1.0f - balance) != 0.5f; ++i) balance = std::nextafter(balance, 1.0f);
  ASSERT_EQ(1.3f * (1.0f - balance), 0.5f);
  e.Set(kBalance, balance);
  std::vector<int16_t> frames = {5, 0, 7, 0, -5, 0, -32768, 0};
  DelphiTransformInPlace(e.Handle(), frames.data(), 4);
  EXPECT_EQ(frames[0], 2);  // 2.5
  EXPECT_EQ(frames[2], 4);  // 3.5
  EXPECT_EQ(frames[4], -2);
  EXPECT_EQ(frames[6], -16384);

  e.Set(kBalance, 0.0f);
  e.Set(kGain, 1.0f);  // +20 dB
  std::vector<int16_t> quiet(2 * 4096, 0);  // the gain glides there first
  DelphiTransformInPlace(e.Handle(), quiet.data(), 4096);
  std::vector<int16_t> loud = {32767, 0, -32768, 0};
  DelphiTransformInPlace(e.Handle(), loud.data(), 2);
  EXPECT_EQ(loud[0], 32767);
  EXPECT_EQ(loud[2], -32768);
}

TEST(Transform, EmptyBlocksDoNothing) {
  HostedEffect e;
  float frame[2] = {0.25f, 0.75f};
  EXPECT_EQ(DelphiTransformInPlace(e.Handle(), frame, 0), 0);
  EXPECT_EQ(DelphiTransformInPlace(e.Handle(), frame, -5), 0);
  EXPECT_EQ(DelphiTransformInPlace(e.Handle(), nullptr, 64), 0);
  EXPECT_EQ(frame[0], 0.25f);
  EXPECT_EQ(frame[1], 0.75f);
}

TEST(Transform, DefaultEnsembleSpreadsASineAcrossTheStereoField) {
  HostedEffect e;
  const auto in = Sine(220, 1.0);
  const auto out = e.Run(in);
  ASSERT_TRUE(AllFinite(out));
  double inPower = 0, left = 0, right = 0, diff = 0;
  for (size_t i = 22050; i < in.size(); ++i) {  // after the longest clone delay
    inPower += in[i] * in[i];
    left += out[2 * i] * out[2 * i];
    right += out[2 * i + 1] * out[2 * i + 1];
    diff += (out[2 * i] - out[2 * i + 1]) * (out[2 * i] - out[2 * i + 1]);
  }
  // The clones spread the power over both sides; together they carry about
  // what came in.
  const double levelDb = 10 * std::log10((left + right) / inPower);
  EXPECT_GT(levelDb, -3.0);
  EXPECT_LT(levelDb, 3.0);
  EXPECT_GT(diff / left, 0.05);  // left and right are different mixes
}

TEST(Transform, NonFiniteInputCountsAsSilence) {
  // Two effects with no random modes hear the same signal, except that one
  // gets NaN and infinities where the other gets zeros.
  HostedEffect poisoned, clean;
  for (HostedEffect* e : {&poisoned, &clean}) {
    e->Set(kDynamicsRandom, 0.0f);
    e->Set(kVibratoRandom, 0.0f);
    e->Set(kUnisonFormants, 0.9f);  // through the engine as well
  }
  auto in = Sine(220, 0.5);
  auto bad = in;
  for (size_t i : {100u, 5000u, 9000u}) in[i] = 0.0f;
  bad[100] = NAN;
  bad[5000] = INFINITY;
  bad[9000] = -INFINITY;
  const auto a = poisoned.Run(bad);
  const auto b = clean.Run(in);
  ASSERT_TRUE(AllFinite(a));
  EXPECT_EQ(a, b);
}

// Finite in, finite out: samples at the float limit, of either sign or
// alternating, through the plain ensemble and through the loudest settings
// (every section, 32 clones, unison level and gain at their tops), never make
// a non-finite output sample.
TEST(Transform, FiniteInputHoweverLoudGivesFiniteOutput) {
  struct Setting {
    const char* Name;
    std::vector<std::pair<int32_t, float>> Params;
  };
  const Setting settings[] = {
      {"defaults", {}},
      {"loudest", {{kClones, 1.0f}, {kSplit, 1.0f}, {kUnisonLevel, 1.0f}, {kBassLevel, 1.0f}, {kAltoLevel, 1.0f},
                   {kGain, 1.0f}, {kMix, 0.5f}, {kDynamicsDepth, 1.0f}, {kUnisonFormants, 1.0f}}},
  };
  struct Signal {
    const char* Name;
    float First, Second;  // the values of even and odd samples
  };
  for (const uint32_t rate : {44100u, 96000u})
    for (const Setting& setting : settings)
      for (const Signal& signal : {Signal{"+3e38", 3e38f, 3e38f}, Signal{"-3e38", -3e38f, -3e38f},
                                   Signal{"alternating", 3e38f, -3e38f}}) {
        HostedEffect e(rate);
        for (const auto& [index, value] : setting.Params) e.Set(index, value);
        std::vector<float> in(4000);
        for (size_t i = 0; i < in.size(); ++i) in[i] = i % 2 ? signal.Second : signal.First;
        const std::vector<float> tail = Sine(220, 0.5, rate);
        in.insert(in.end(), tail.begin(), tail.end());
        const auto out = e.Run(in);
        const auto bad = std::count_if(out.begin(), out.end(), [](float v) { return !std::isfinite(v); });
        EXPECT_EQ(bad, 0) << setting.Name << ", " << signal.Name << ", " << rate << " Hz";
      }
}

TEST(Transform, AnEnormousSampleDoesNotSilenceTheSectionsForGood) {
  HostedEffect e;
  e.Set(kSplit, 1.0f);  // bass, unison and alto: the whole engine
  auto in = Sine(220, 1.0);
  in[1000] = 3e38f;
  in[1001] = -3e38f;
  e.Run(in);
  const auto after = e.Run(Sine(220, 1.0));  // a whole ring later, the sections sing again
  ASSERT_TRUE(AllFinite(after));
  double power = 0;
  for (size_t i = after.size() / 2; i < after.size(); ++i) power += after[i] * after[i];
  EXPECT_GT(power, 1.0);
}

TEST(Transform, NonsenseParametersNeitherBreakNorJamTheEffect) {
  HostedEffect e;
  float defaults[21];
  for (int32_t i = 0; i < 21; ++i) defaults[i] = DelphiGetParameter(e.Handle(), i);
  const float nonsense[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 5.0f, -5.0f, 1e-40f};
  const auto in = Sine(200, 0.1);
  for (float v : nonsense) {
    for (int32_t i = 0; i < 21; ++i) e.Set(i, v);
    e.Run(in);
  }
  // Back to sensible values, the effect sounds again once its rings have
  // been refilled.
  for (int32_t i = 0; i < 21; ++i) e.Set(i, defaults[i]);
  e.Run(Sine(200, 1.0));
  const auto out = e.Run(Sine(200, 0.5));
  ASSERT_TRUE(AllFinite(out));
  double power = 0;
  for (float x : out) power += x * x;
  EXPECT_GT(power, 10.0);
}

TEST(Transform, StopClearsTheRings) {
  HostedEffect e;
  e.Set(kSplit, 1.0f);  // every section, so the engine holds signal too
  e.Set(kTiming, 1.0f);
  e.Set(kDryDelay, 0.5f);
  e.Set(kMix, 0.5f);
  e.Run(Sine(200, 0.5));
  DelphiStopTransform(e.Handle());
  DelphiStartTransform(e.Handle());
  const auto out = e.Run(std::vector<float>(2 * 44100, 0.0f));
  // Nothing old is heard before the shortest clone offset (1 ms): the rings
  // start from silence. The engine's filters ring out for a moment (their
  // state survives a reset), and after that all is silent again.
  for (size_t i = 0; i < 2 * 44; ++i) ASSERT_LT(std::fabs(out[i]), 1e-15f) << i;
  for (size_t i = 2 * 44100; i < out.size(); ++i) ASSERT_LT(std::fabs(out[i]), 1e-15f) << i;
}

TEST(Transform, NothingRingsOnLongAfterAStopAtAnyRate) {
  // At low rates the octavers' path filters sit near half the rate, where
  // they ring for seconds; a stop must silence them too.
  for (uint32_t rate : {8000u, 11025u, 44100u, 192000u}) {
    HostedEffect e(rate);
    e.Set(kSplit, 1.0f);
    e.Run(Sine(220, 0.5, rate));
    DelphiStopTransform(e.Handle());
    DelphiStartTransform(e.Handle());
    const auto out = e.Run(std::vector<float>(rate, 0.0f));  // one second of silence
    float loudest = 0.0f;
    for (size_t i = out.size() * 6 / 10; i < out.size(); ++i) loudest = std::max(loudest, std::fabs(out[i]));
    EXPECT_LT(loudest, 1e-15f) << rate;
  }
}

TEST(Transform, AnyStoredFormatIsProcessedWithinTheBuffer) {
  struct Case {
    uint16_t Tag, Channels, Bits;
    uint32_t Rate;
  };
  const Case cases[] = {{3, 1, 32, 44100}, {3, 6, 32, 48000}, {2, 2, 8, 0},     {1, 2, 16, 1},
                        {3, 2, 24, 7},     {3, 2, 32, 0xFFFFFFFFu}, {3, 2, 32, 8000}, {3, 2, 32, 192000},
                        {1, 0, 16, 96000}};
  for (const Case& c : cases) {
    DDXHandle h = DelphiCreateEffect();
    const auto f = test::WaveRecord(c.Tag, c.Channels, c.Rate, c.Bits);
    DelphiSetInputFormat(h, f.data());
    DelphiSetParameter(h, kSplit, 1.0f);
    DelphiSetParameter(h, kTiming, 1.0f);
    DelphiSetParameter(h, kDryDelay, 1.0f);
    const size_t width = c.Channels == 0 ? 2 : c.Channels;
    const bool pcm = c.Tag == 1 && c.Bits == 16;
    const int32_t frames = 3000;
    std::vector<float> fbuf(width * frames);
    std::vector<int16_t> ibuf(width * frames);
    for (size_t i = 0; i < fbuf.size(); ++i) {
      fbuf[i] = 0.3f * std::sin(0.05f * i);
      ibuf[i] = static_cast<int16_t>(9000 * std::sin(0.05f * i));
    }
    for (int k = 0; k < 4; ++k) {
      DelphiTransformInPlace(h, pcm ? static_cast<void*>(ibuf.data()) : fbuf.data(), frames);
    }
    if (!pcm) {
      EXPECT_TRUE(AllFinite(fbuf)) << c.Tag << "/" << c.Channels << "/" << c.Rate;
    }
    DelphiFreeEffect(h);
  }
}

TEST(Transform, ASecondBlockOnTheSameInstanceIsRefusedWhileOneRuns) {
  HostedEffect e;
  e.Set(1, 1.0f);
  // A long block on one thread; short blocks from another until one of them
  // is known to have been refused while the long one was still running.
  bool sawRefusal = false;
  for (int attempt = 0; attempt < 5 && !sawRefusal; ++attempt) {
    std::vector<float> longBlock(2 * (1 << 21), 0.1f);
    std::atomic<bool> started{false}, done{false};
    std::thread worker([&] {
      started = true;
      DelphiTransformInPlace(e.Handle(), longBlock.data(), 1 << 21);
      done = true;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    float probe[2] = {0.5f, 0.25f};
    DelphiTransformInPlace(e.Handle(), probe, 1);
    const bool stillRunning = !done;
    worker.join();
    if (stillRunning) {
      EXPECT_EQ(probe[0], 0.5f);
      EXPECT_EQ(probe[1], 0.25f);
      sawRefusal = true;
    }
  }
  EXPECT_TRUE(sawRefusal);
}

}  // namespace
}  // namespace tw
