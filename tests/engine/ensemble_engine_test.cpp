// The engine as one class: set-up requests reach the engine objects at the
// next block and only then, the switches of a block decide which objects run,
// and a reset leaves nothing of the old signal behind.

#include "engine/ensemble_engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

constexpr tEnsembleEngine::Formant kHalf{1.76f, 0.8f, 8000.0f, 0.05f, 0.8f};
constexpr tEnsembleEngine::Formant kUnison{0.85f, 0.8f, 8000.0f, 0.05f, 0.8f};
constexpr tEnsembleEngine::Formant kDouble{0.57f, 1.5f, 8000.0f, 0.05f, 0.8f};

void Feed(tEnsembleEngine& e, int32_t rate, int count, double hz = 200.0) {
  for (int i = 0; i < count; ++i) e.Process(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / rate)));
}

void ExpectFormant(const tFormantShiftedPlaybackHead& h, const tEnsembleEngine::Formant& f, const char* which) {
  EXPECT_EQ(h.Factor, f.Factor) << which;
  EXPECT_EQ(h.LowEdgeFactor, f.LowEdgeFactor) << which;
  EXPECT_EQ(h.HighEdgeHz, f.HighEdgeHz) << which;
  EXPECT_EQ(h.FadeInFraction, f.FadeIn) << which;
  EXPECT_EQ(h.FadeOutFraction, f.FadeOut) << which;
}

// A request changes nothing until the next block starts; then the rate, the
// ring lengths and the formant settings of all three objects follow it.
TEST(EnsembleEngine, RequestAppliesAtTheNextBlock) {
  struct Case {
    int32_t Rate, Ring;
  };
  for (const Case c : {Case{96000, 65536}, Case{192000, 131072}, Case{48000, 32768}, Case{22050, 32768}}) {
    tEnsembleEngine e;
    e.BeginBlock(true, true, true);
    Feed(e, 44100, 3000);
    e.RequestSettings(c.Rate, kHalf, kUnison, kDouble);
    EXPECT_EQ(e.FormantShifter().SampleRate, 44100) << c.Rate;
    EXPECT_EQ(e.FormantShifter().Head(tFormantShifter::kHalf).Factor, 1.0f) << c.Rate;
    EXPECT_GT(e.FormantShifter().WritePos, 0) << c.Rate;
    Feed(e, 44100, 100);  // still the old settings

    e.BeginBlock(true, true, true);
    const tFormantShifter& f = e.FormantShifter();
    EXPECT_EQ(f.SampleRate, c.Rate);
    EXPECT_EQ(f.BufferLength, c.Ring);
    EXPECT_EQ(f.WritePos, 0) << "a new rate starts the shifter afresh";
    for (const tOctaver* o : {&e.Bass(), &e.Alto()}) {
      EXPECT_EQ(o->SampleRate, c.Rate);
      EXPECT_EQ(o->BufferLength, c.Ring);
    }
    ExpectFormant(f.Head(tFormantShifter::kHalf), kHalf, "half");
    ExpectFormant(f.Head(tFormantShifter::kUnison), kUnison, "unison");
    ExpectFormant(f.Head(tFormantShifter::kDouble), kDouble, "double");
    Feed(e, c.Rate, 3000);
  }
}

// Of several requests before a block, the last one counts.
TEST(EnsembleEngine, LatestRequestWins) {
  tEnsembleEngine e;
  e.RequestSettings(96000, kHalf, kUnison, kDouble);
  const tEnsembleEngine::Formant other{1.4f, 0.8f, 8000.0f, 0.05f, 0.8f};
  e.RequestSettings(48000, other, kUnison, kDouble);
  e.BeginBlock(true, false, false);
  EXPECT_EQ(e.FormantShifter().SampleRate, 48000);
  EXPECT_EQ(e.Bass().SampleRate, 48000);
  ExpectFormant(e.FormantShifter().Head(tFormantShifter::kHalf), other, "half");
}

// Only a new rate restarts the octavers' pitch tracking and the shifter: a
// new formant of any output leaves every tracker running, and a block without
// a request changes nothing.
TEST(EnsembleEngine, OnlyANewRateRestartsTheTracking) {
  constexpr tEnsembleEngine::Formant kOtherUnison{1.2f, 0.8f, 8000.0f, 0.05f, 0.8f};
  constexpr tEnsembleEngine::Formant kOtherHalf{1.5f, 0.8f, 8000.0f, 0.05f, 0.8f};
  constexpr tEnsembleEngine::Formant kOtherDouble{0.62f, 1.5f, 8000.0f, 0.05f, 0.8f};
  struct Case {
    const char* What;
    int32_t Rate;
    tEnsembleEngine::Formant Half, Unison, Dbl;
    bool BassRestarts, AltoRestarts;
  };
  for (const Case& c : {Case{"the same request", 44100, kHalf, kUnison, kDouble, false, false},
                        Case{"unison formant", 44100, kHalf, kOtherUnison, kDouble, false, false},
                        Case{"bass formant", 44100, kOtherHalf, kUnison, kDouble, false, false},
                        Case{"alto formant", 44100, kHalf, kUnison, kOtherDouble, false, false},
                        Case{"rate", 48000, kHalf, kUnison, kDouble, true, true}}) {
    tEnsembleEngine e;
    e.RequestSettings(44100, kHalf, kUnison, kDouble);
    e.BeginBlock(true, true, true);
    Feed(e, 44100, 8000);
    ASSERT_GT(e.Bass().Period, 0);
    ASSERT_GT(e.Alto().Period, 0);
    const int32_t writePos = e.FormantShifter().WritePos;

    e.BeginBlock(true, true, true);  // nothing requested
    EXPECT_GT(e.Bass().Period, 0);
    EXPECT_EQ(e.FormantShifter().WritePos, writePos);

    e.RequestSettings(c.Rate, c.Half, c.Unison, c.Dbl);
    e.BeginBlock(true, true, true);
    EXPECT_EQ(e.Bass().Period == 0, c.BassRestarts) << c.What;
    EXPECT_EQ(e.Alto().Period == 0, c.AltoRestarts) << c.What;
    if (c.Rate == 44100) {
      EXPECT_EQ(e.FormantShifter().WritePos, writePos) << c.What;
      EXPECT_TRUE(e.FormantShifter().CyclePoints.Primed) << c.What;
    }
    ExpectFormant(e.FormantShifter().Head(tFormantShifter::kUnison), c.Unison, c.What);
    ExpectFormant(e.FormantShifter().Head(tFormantShifter::kHalf), c.Half, c.What);
  }
}

// A formant change, even one every 64 samples, goes on from the path as it
// is: the octave outputs step no more than the steady signal does, and
// their pitch trackers keep the period they had found.
TEST(EnsembleEngine, FormantChangesKeepTheOctavesRunning) {
  const int32_t rate = 44100;
  tEnsembleEngine e;
  std::vector<tEnsembleEngine::Out> out;
  auto run = [&](int from, int to) {
    for (int i = from; i < to; ++i)
      out.push_back(e.Process(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 220.0 * i / rate))));
  };
  e.RequestSettings(rate, kHalf, kUnison, kDouble);
  e.BeginBlock(true, false, true);
  run(0, rate);
  const int32_t bassPeriod = e.Bass().Period, altoPeriod = e.Alto().Period;
  ASSERT_GT(bassPeriod, 0);
  ASSERT_GT(altoPeriod, 0);
  for (int k = 0; k < rate / 2 / 64; ++k) {
    const float w = static_cast<float>(k % 2);
    e.RequestSettings(rate, {1.76f - 0.3f * w, 0.8f, 8000.0f, 0.05f, 0.8f}, kUnison,
                      {0.57f + 0.05f * w, 1.5f, 8000.0f, 0.05f, 0.8f});
    e.BeginBlock(true, false, true);
    run(rate + 64 * k, rate + 64 * (k + 1));
  }
  auto largestStep = [&](size_t from, size_t to, float tEnsembleEngine::Out::*p) {
    double m = 0;
    for (size_t i = from; i < to; ++i) m = std::max(m, static_cast<double>(std::fabs(out[i].*p - out[i - 1].*p)));
    return m;
  };
  const size_t change = static_cast<size_t>(rate);
  for (float tEnsembleEngine::Out::*p : {&tEnsembleEngine::Out::Bass, &tEnsembleEngine::Out::Alto})
    EXPECT_LE(largestStep(change, out.size(), p), 1.5 * largestStep(change - rate / 2, change, p))
        << (p == &tEnsembleEngine::Out::Bass ? "bass" : "alto");
  EXPECT_NEAR(e.Bass().Period, bassPeriod, 2);
  EXPECT_NEAR(e.Alto().Period, altoPeriod, 2);
}

// The switches of a block: a section that is off gives 0 and its octaver is
// not fed; the shifter's outputs follow the switches.
TEST(EnsembleEngine, SwitchesChooseWhatRuns) {
  struct Case {
    bool Bass, Unison, Alto;
  };
  for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true},
                       Case{true, true, true}}) {
    tEnsembleEngine e;
    e.RequestSettings(44100, kHalf, kUnison, kDouble);
    e.BeginBlock(c.Bass, c.Unison, c.Alto);
    EXPECT_EQ(e.FormantShifter().HalfSpeedOn, c.Bass);
    EXPECT_EQ(e.FormantShifter().UnisonSpeedOn, c.Unison);
    EXPECT_EQ(e.FormantShifter().DoubleSpeedOn, c.Alto);
    bool bassSounded = false, unisonSounded = false, altoSounded = false;
    for (int i = 0; i < 20000; ++i) {
      const tEnsembleEngine::Out o =
          e.Process(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 200.0 * i / 44100)));
      if (!c.Bass) {
        ASSERT_EQ(o.Bass, 0.0f);
      }
      if (!c.Unison) {
        ASSERT_EQ(o.Unison, 0.0f);
      }
      if (!c.Alto) {
        ASSERT_EQ(o.Alto, 0.0f);
      }
      bassSounded = bassSounded || std::fabs(o.Bass) > 0.1f;
      unisonSounded = unisonSounded || std::fabs(o.Unison) > 0.1f;
      altoSounded = altoSounded || std::fabs(o.Alto) > 0.1f;
    }
    EXPECT_EQ(bassSounded, c.Bass);
    EXPECT_EQ(unisonSounded, c.Unison);
    EXPECT_EQ(altoSounded, c.Alto);
    EXPECT_EQ(e.Bass().WritePos != 0, c.Bass);
    EXPECT_EQ(e.Alto().WritePos != 0, c.Alto);
    EXPECT_EQ(e.FormantShifter().WritePos, 20000);
  }
}

// A reset returns every object to its start, the octavers' path filters
// included; ProcessedBlocks counts the blocks that started.
TEST(EnsembleEngine, ResetLeavesNothingBehind) {
  tEnsembleEngine e;
  e.RequestSettings(44100, kHalf, kUnison, kDouble);
  for (int b = 0; b < 5; ++b) {
    e.BeginBlock(true, true, true);
    Feed(e, 44100, 2000);
  }
  EXPECT_EQ(e.ProcessedBlocks(), 5u);
  e.Reset();
  const tFormantShifter& f = e.FormantShifter();
  EXPECT_EQ(f.WritePos, 0);
  EXPECT_FALSE(f.CyclePoints.HasPoint());
  for (int h = 0; h < 3; ++h) {
    EXPECT_FALSE(f.Head(h).Running);
    for (int32_t i = 0; i < f.BufferLength; ++i) ASSERT_EQ(f.Ring(h)[i], 0.0f) << h;
  }
  for (const tOctaver* o : {&e.Bass(), &e.Alto()}) {
    EXPECT_EQ(o->WritePos, 0);
    EXPECT_FALSE(o->CyclePoints.HasPoint());
  }
  EXPECT_EQ(e.Bass().HalfFilter->Y1, 0.0f);
  EXPECT_EQ(e.Bass().HalfFilter->X1, 0.0f);
  EXPECT_EQ(e.Alto().DoubleFilter->Y1, 0.0f);
  for (int32_t i = 0; i < e.Bass().BufferLength; ++i) ASSERT_EQ(e.Bass().HalfRing()[i], 0.0f);
  e.BeginBlock(true, true, true);
  const tEnsembleEngine::Out o = e.Process(0.0f);
  EXPECT_LT(std::fabs(o.Bass) + std::fabs(o.Unison) + std::fabs(o.Alto), 1e-12f);
}

// Buffers follow the ring length of the rate in use, and the set-up side
// lets go of every set the audio thread is done with: the set it handed back,
// and a set that was offered and replaced before any block took it.
TEST(EnsembleEngine, BuffersFollowTheRateAndAreLetGo) {
  tEnsembleEngine e;
  EXPECT_EQ(e.FormantShifter().StorageLength(), 32768);
  e.RequestSettings(48000, kHalf, kUnison, kDouble);
  EXPECT_EQ(e.HeldBufferSets(), 0u) << "same ring length: nothing to make";

  e.RequestSettings(96000, kHalf, kUnison, kDouble);
  e.RequestSettings(192000, kHalf, kUnison, kDouble);
  EXPECT_EQ(e.HeldBufferSets(), 1u) << "the 96 kHz set was never taken";
  e.BeginBlock(true, true, true);
  for (int32_t length : {e.FormantShifter().StorageLength(), e.Bass().StorageLength(), e.Alto().StorageLength()}) {
    EXPECT_EQ(length, 131072);
  }
  Feed(e, 192000, 5000);
  e.RequestSettings(192000, kHalf, kUnison, kDouble);
  EXPECT_EQ(e.HeldBufferSets(), 0u) << "the handed-back 48 kHz buffers";

  e.RequestSettings(44100, kHalf, kUnison, kDouble);
  e.BeginBlock(true, true, true);
  EXPECT_EQ(e.FormantShifter().SampleRate, 44100);
  EXPECT_EQ(e.FormantShifter().StorageLength(), 32768);
  EXPECT_EQ(e.Bass().BufferLength, 32768);
  Feed(e, 44100, 5000);
  e.RequestSettings(44100, kHalf, kUnison, kDouble);
  EXPECT_EQ(e.HeldBufferSets(), 0u);
}

// A stretch at a time gives the bits of a sample at a time: every rate's
// ring length, inputs with and without a steady pitch (bursts and silence
// bring onsets, forced cycles and fades), the switches changing from block to
// block, and stretches from 1 to 4096 samples.
TEST(EnsembleEngine, BlockProcessingEqualsSampleProcessing) {
  struct Case {
    int32_t Rate;
    int32_t Block;
    int Input;  // 0: voice with vibrato, 1: bursts of a bright tone with silence between
  };
  const Case cases[] = {{44100, 512, 0}, {44100, 1, 1}, {44100, 64, 1}, {96000, 4096, 0},
                        {192000, 300, 1}, {22050, 777, 0}};
  for (const Case& c : cases) {
    tEnsembleEngine bySample, byBlock;
    for (tEnsembleEngine* e : {&bySample, &byBlock}) e->RequestSettings(c.Rate, kHalf, kUnison, kDouble);
    const int32_t total = c.Rate * 3 / 2;
    std::vector<float> x(static_cast<size_t>(total));
    for (int32_t i = 0; i < total; ++i) {
      const double t = static_cast<double>(i) / c.Rate;
      if (c.Input == 0) {
        const double ph = 2 * std::numbers::pi * (190 * t + 0.8 * std::sin(2 * std::numbers::pi * 5 * t));
        x[i] = static_cast<float>(0.5 * std::sin(ph) + 0.2 * std::sin(2 * ph + 0.3));
      } else {
        const bool on = (i % (c.Rate / 2)) < c.Rate / 4;
        const double ph = 2 * std::numbers::pi * 330 * t;
        x[i] = on ? static_cast<float>(0.3 * std::sin(ph) + 0.3 * std::sin(5 * ph)) : 0.0f;
      }
    }
    std::vector<float> bass(x.size()), unison(x.size()), alto(x.size());
    int32_t mismatches = 0;
    int32_t blockNo = 0;
    for (int32_t at = 0; at < total; at += c.Block, ++blockNo) {
      const int32_t n = std::min(c.Block, total - at);
      // The switches change every 2000 samples or so, whatever the block:
      // all on, each one off, each one alone.
      constexpr bool kSwitches[7][3] = {{true, true, true},  {false, true, true},  {true, false, true},
                                        {true, true, false}, {true, false, false}, {false, true, false},
                                        {false, false, true}};
      const bool* on = kSwitches[(at / 2000) % 7];
      const bool b = on[0], u = on[1], a = on[2];
      bySample.BeginBlock(b, u, a);
      byBlock.BeginBlock(b, u, a);
      byBlock.ProcessBlock(&x[at], n, &bass[at], &unison[at], &alto[at]);
      for (int32_t i = at; i < at + n; ++i) {
        const tEnsembleEngine::Out o = bySample.Process(x[i]);
        if (o.Bass != bass[i] || o.Unison != unison[i] || o.Alto != alto[i]) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.Rate << " Hz, blocks of " << c.Block;
    // The comparison sees sound, not silence alone.
    float peak = 0;
    for (float v : alto) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f) << c.Rate;
  }
}

}  // namespace
}  // namespace tw
