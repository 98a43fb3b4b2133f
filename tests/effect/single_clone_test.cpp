#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/test_random.h"
#include "effect/clone_settings.h"
#include "effect/single_clone.h"
#include "platform/random.h"

namespace tw {
namespace {

const double kLow = std::log10(1.1);
const double kHigh = std::log10(8.0);

// A clone on a ring of its own whose sample at offset d is d, so that the
// clone's read offset can be read straight off its output.
struct RampRing {
  static constexpr int32_t kLength = 32768;
  std::vector<float> Ring = std::vector<float>(kLength);
  int32_t WritePos = 1000;
  RampRing() {
    for (int32_t d = 0; d < kLength; ++d) Ring[(WritePos + d) & (kLength - 1)] = static_cast<float>(d);
  }
};

// A ring of noise in -0.5..0.5, so that every interpolation between two
// samples shows in a sum.
std::vector<float> NoiseRing(uint32_t seed) {
  testx::tTestRandom random(seed);
  std::vector<float> ring(RampRing::kLength);
  for (float& x : ring) x = random.Unit() - 0.5f;
  return ring;
}

// The inputs of a freshly made clone at 44100 Hz.
tCloneInputs Inputs() {
  tCloneInputs in{};
  in.SampleRate = 44100.0f;
  in.VibratoRate = 0.5f;
  in.VibratoDepth = 0.5f;
  in.TimingAmount = 0.56f;
  in.GainLeft = in.GainRight = 0.5f;
  in.RateFactor = 0.65f;
  in.LowBound = kLow;
  in.HighBound = kHigh;
  in.ResetDynamics = true;
  in.RestartVibrato = true;
  return in;
}

tCloneSettings Derive(const tCloneInputs& in, const tCloneSettings& previous = tCloneSettings{}) {
  tCloneSettings s = DeriveCloneSettings(previous, in);
  if (!s.Shape) s.Shape = tShared<const tVibShape>::Make(s.Half);
  return s;
}

// Clone 0 of a bank, set up with s and reading ring (the settings are kept:
// the bank reads their table).
struct OneClone {
  tCloneSettings Settings;
  tCloneBank Bank;
  explicit OneClone(const tCloneSettings& s, const float* ring = nullptr) : Settings(s) {
    for (int32_t j = 0; j < 32; ++j) Bank.Voices[j].Apply(Settings, ring, j);
  }
  tSingleClone& C() { return Bank.Voices[0]; }
  float Step(int32_t writePos, bool dynamics = false, float depth = 0.0f) {
    float e;
    const float f = Bank.Step(0, writePos, RampRing::kLength - 1, dynamics, depth, e);
    LastE = e;
    return f;
  }
  float LastE = 1.0f;
};

TEST(SingleClone, BuildsTheRaisedCosineTableForTheVibratoPeriod) {
  tCloneInputs in = Inputs();
  in.VibratoRate = 0.8f;
  in.RateFactor = 1.0f;
  const tCloneSettings s = Derive(in);
  EXPECT_NEAR(s.VibratoHz, 5.38f, 0.005f);
  EXPECT_EQ(s.VibTableEnd, 4098);  // cycle 8198, half 4099
  const tVibTableView t = s.View();
  EXPECT_FLOAT_EQ(t.Entry(0), 1e-23f);
  EXPECT_FLOAT_EQ(t.Entry(4099), 102.0f);  // Round(8198 * 0.5 * 0.025) = 102
  EXPECT_NEAR(t.Entry(2049), 51.0f, 0.1f);
}

TEST(SingleClone, ShapesMatchTheDirectCosineWithinFloatRounding) {
  // Every entry of a table built from a shape against the direct formula,
  // over lengths from tiny to the longest a 192 kHz rate asks for, at the
  // largest amplitudes an in-range setting reaches.
  for (int32_t half : {1, 2, 3, 63, 64, 65, 1000, 4099, 23000, 186000}) {
    const tVibShape shape(half);
    const int32_t amplitude = std::max(1, half / 10);
    int32_t differing = 0;
    for (int32_t k = 0; k <= half; ++k) {
      const float built = static_cast<float>(amplitude * shape.At(k) + 1e-23);
      const float direct = static_cast<float>(amplitude * DirectShapeEntry(k, half) + 1e-23);
      ASSERT_LE(std::fabs(built - direct), std::nextafter(std::fabs(direct), INFINITY) - std::fabs(direct))
          << half << " at " << k;
      differing += built != direct;
    }
    EXPECT_LE(differing, half / 10000 + 1) << half;  // a stray rounding, never a drift
    // The audio thread's stretches of entries are the entries, bit for bit,
    // wherever they start and end (ends and anchor edges included).
    for (int32_t lo : {0, 1, half / 3, std::max(0, half - 70), std::max(0, half - 1)}) {
      const int32_t n = std::min(half + 1 - lo, 130);
      std::vector<double> stretch(static_cast<size_t>(n));
      shape.Entries(lo, n, stretch.data());
      for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(stretch[static_cast<size_t>(i)], shape.At(lo + i)) << half << " at " << lo + i;
    }
    // A shape keeps two anchors' numbers per 64 entries, not a table: a new
    // vibrato rate writes a few KB per clone, not the whole swing.
    EXPECT_LE(static_cast<int64_t>(shape.RowCount) * tVibShape::kRow, 128 + half / 32 + 2 + tVibShape::kRow) << half;
  }
}

TEST(SingleClone, TimingDelayIsOneMillisecondPlusNinePerUnit) {
  struct Case {
    float Amount;
    int32_t Delay;
  };
  for (const Case& k : {Case{0.0f, 44}, Case{1.0f, 441}, Case{30.0f, 11951}}) {
    tCloneInputs in = Inputs();
    in.TimingAmount = k.Amount;
    EXPECT_EQ(Derive(in).TimingDelay, k.Delay) << k.Amount;
  }
}

TEST(SingleClone, ARateBelowOneHertzMeans44100) {
  tCloneInputs in = Inputs();
  in.SampleRate = 0.0f;
  const tCloneSettings s = Derive(in);
  EXPECT_EQ(s.SampleRate, 44100.0f);
  EXPECT_EQ(s.TimingDelay, 266);  // the initial 0.56 units: Round(44.1 + 0.56 * 396.9)
}

// A clone newly heard starts its vibrato from its start phase within the new
// table; any other set-up leaves the running swing to the audio thread.
TEST(SingleClone, OnlyARestartSetsTheVibratoFromThePhase) {
  struct Case {
    float Phase;
    bool Restart;
    int32_t Dir;
  };
  tCloneSettings previous;
  previous.VibTableEnd = 100;
  previous.TurnPos = 100;
  previous.VibPos = 7;
  previous.VibDir = -1;
  for (const Case& k : {Case{0.75f, true, -1}, Case{0.25f, true, 1}, Case{1.0f, true, -1}, Case{0.25f, false, -1}}) {
    tCloneInputs in = Inputs();
    in.Phase = k.Phase;
    in.RestartVibrato = k.Restart;
    const tCloneSettings s = Derive(in, previous);
    const int32_t end = s.VibTableEnd;
    ASSERT_GT(end, 1000);
    EXPECT_EQ(s.TurnPos, k.Restart ? end : 100) << k.Phase;
    const double share = k.Phase > 0.5f ? 1.0 - k.Phase : k.Phase;
    EXPECT_EQ(s.VibPos, k.Restart ? static_cast<int32_t>(std::nearbyint(share * end)) : 7) << k.Phase;
    EXPECT_EQ(s.VibDir, k.Dir) << k.Phase;
    EXPECT_EQ(s.RestartSerial, previous.RestartSerial + (k.Restart ? 1u : 0u));
  }
}

// A running swing whose table changed length goes on at the same fraction.
TEST(SingleClone, AContinuedSwingKeepsItsFraction) {
  struct Case {
    int32_t Pos, OldTurn, NewTurn, Expected;
  };
  for (const Case& k : {Case{50, 100, 200, 100}, Case{100, 100, 40, 40}, Case{0, 100, 40, 0}, Case{33, 99, 300, 100},
                        Case{5, 0, 40, 0}, Case{5, 10, -1, 0}})
    EXPECT_EQ(ContinuedVibPos(k.Pos, k.OldTurn, k.NewTurn), k.Expected) << k.Pos << " " << k.OldTurn;
}

TEST(SingleClone, ZeroDepthReadsAtTheTimingDelayOnly) {
  RampRing r;
  tCloneInputs in = Inputs();
  in.VibratoDepth = 0.0f;
  in.TimingAmount = 1.0f;
  OneClone c(Derive(in), r.Ring.data());
  for (int i = 0; i < 1000; ++i) ASSERT_NEAR(c.Step(r.WritePos), 441.0f, 1e-3f);
}

TEST(SingleClone, VibratoSwingsTheReadOffsetBetweenTheTableEnds) {
  RampRing r;
  tCloneInputs in = Inputs();
  in.VibratoRate = 0.8f;
  in.RateFactor = 1.0f;
  in.TimingAmount = 0.0f;  // 44 samples
  tCloneSettings s = Derive(in);
  s = Derive(in, s);  // a second set-up turns at the table's own end
  OneClone c(s, r.Ring.data());
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < 3 * 8198; ++i) {
    const float f = c.Step(r.WritePos);
    lo = std::min(lo, f);
    hi = std::max(hi, f);
  }
  EXPECT_NEAR(lo, 44.0f, 0.01f);
  EXPECT_NEAR(hi, 44.0f + 102.0f * (0.5f - std::cos(3.14159265f * 4098 / 4099) / 2), 0.01f);
}

TEST(SingleClone, DynamicsSwingLinearlyBetweenTheirBounds) {
  tCloneInputs in = Inputs();
  in.DynamicsRate = 1.0f;  // the shortest swing: 0.1 s times the rate factor
  OneClone c(Derive(in));
  float lo = 10.0f, hi = -10.0f;
  for (int i = 0; i < 44100; ++i) {
    c.Step(0, true, 0.25f);
    lo = std::min(lo, c.LastE);
    hi = std::max(hi, c.LastE);
  }
  EXPECT_NEAR(lo, 0.7525f, 1e-5f);
  EXPECT_NEAR(hi, 1.0875f, 1e-5f);
}

TEST(SingleClone, RandomModeDrawsScaleBeforeOwnerAtEachStartTurn) {
  RampRing r;
  tCloneInputs in = Inputs();
  in.VibratoRandom = true;
  tCloneBank bank;
  std::vector<tCloneSettings> settings;
  for (int32_t j = 0; j < 32; ++j) {
    in.RateFactor = 0.7f + 0.02f * j;  // every clone its own table end
    settings.push_back(Derive(in));
  }
  for (int32_t j = 0; j < 32; ++j) bank.Voices[j].Apply(settings[j], r.Ring.data(), j);
  tSingleClone& c = bank.Voices[3];
  c.VibPos = 1;
  c.VibDir = -1;  // the next step turns at the start
  SetRandomState(777);
  const uint32_t s1 = NextRandomState(777);
  const uint32_t s2 = NextRandomState(s1);
  float e;
  bank.Step(3, r.WritePos, RampRing::kLength - 1, false, 0.0f, e);
  EXPECT_FLOAT_EQ(c.RandomScale, static_cast<float>(s1 / 4294967296.0 + 0.5));
  const int32_t owner = static_cast<int32_t>((static_cast<uint64_t>(s2) * 32) >> 32);
  EXPECT_EQ(c.TableOwner, owner);
  EXPECT_EQ(c.TurnPos, bank.Voices[owner].VibTableEnd);
  EXPECT_EQ(RandomState(), s2);
}

// New settings never leave a swing turning beyond the table it reads: the
// bank moves every swing whose table (its own, or the one it borrowed in
// random vibrato) changed length along to the same fraction of the new one,
// and leaves the others as they are.
TEST(SingleClone, KeepPhasesMovesSwingsOntoTheirTables) {
  tCloneBank bank;
  for (tSingleClone& v : bank.Voices) {
    v.VibTableEnd = v.TurnPos = 100;
    v.VibPos = 40;
  }
  bank.Voices[1].VibTableEnd = 200;  // its own table grew
  bank.Voices[2].VibratoRandom = true;
  bank.Voices[2].TableOwner = 5;
  bank.Voices[5].VibTableEnd = 50;  // borrowed by clone 2, shrank
  bank.Voices[5].VibPos = 40;
  bank.KeepPhases();
  struct Case {
    int32_t Clone, Pos, Turn;
  };
  for (const Case& k : {Case{0, 40, 100}, Case{1, 80, 200}, Case{2, 20, 50}, Case{5, 20, 50}}) {
    EXPECT_EQ(bank.Voices[k.Clone].VibPos, k.Pos) << k.Clone;
    EXPECT_EQ(bank.Voices[k.Clone].TurnPos, k.Turn) << k.Clone;
  }
}

// A new depth or rate taken by the running voice (no crossfade): the read
// point goes on from the offset it had, moving no faster than the deeper
// vibrato moves anyway, and after the glide reads the new table as a voice
// set up with it would. Without the glide (0 frames) the read point jumps.
TEST(SingleClone, ANewTableTakenWithoutACrossfadeGlidesTheDepth) {
  struct Case {
    const char* Name;
    float Rate, Depth;
  };
  for (const Case& k : {Case{"depth", 0.5f, 0.9f}, Case{"rate", 0.49f, 0.5f}, Case{"shallower", 0.5f, 0.1f}}) {
    for (const int32_t glide : {2205, 0}) {
      RampRing r;
      tCloneInputs in = Inputs();
      OneClone one(Derive(in), r.Ring.data());
      tCloneBank& bank = one.Bank;
      // The offset clone 0 reads in a one-frame stretch (the ramp gives it
      // back, times the clone's gain, beyond its timing delay).
      auto offset = [&] {
        float left = 0, right = 0;
        bank.Render(1, 1, r.WritePos + 1, RampRing::kLength - 1, false, 0.0f, &left, &right);
        return left / one.C().GainLeft - static_cast<float>(one.C().TimingDelay);
      };
      for (int32_t n = 0; n < 1500; ++n) offset();  // well into the swing: the offset moves fast
      float last = offset();
      std::array<double, 32> before{};
      for (int32_t j = 0; j < 32; ++j) before[static_cast<size_t>(j)] = bank.ReadAmplitude(j);
      in.VibratoRate = k.Rate;
      in.VibratoDepth = k.Depth;
      in.RestartVibrato = false;
      const tCloneSettings next = Derive(in, one.Settings);
      for (int32_t j = 0; j < 32; ++j) bank.Voices[j].Apply(next, r.Ring.data(), j);
      bank.KeepPhases();
      bank.GlideDepths(before, glide);
      float largest = 0;
      for (int32_t n = 0; n < 2205 + 10; ++n) {
        const float o = offset();
        largest = std::max(largest, std::fabs(o - last));
        last = o;
      }
      const std::string what = std::string(k.Name) + (glide ? " glides" : " steps");
      // The steepest either vibrato moves on its own, per frame: the glide
      // adds a little to it, a jump many times it.
      auto steepest = [](const tCloneSettings& c) { return std::fabs(c.Amplitude) * 3.14159 / (2.0 * c.Half); };
      const double steep = std::max(steepest(one.Settings), steepest(next));
      if (glide) {
        EXPECT_LT(largest, 1.5 * steep) << what;
      } else {
        EXPECT_GT(largest, 3.0 * steep) << what;
      }
      EXPECT_FALSE(bank.Voices[0].DepthGliding) << what;
      EXPECT_EQ(bank.ReadAmplitude(0), next.Amplitude) << what;
    }
  }
}

TEST(SingleClone, StretchesReadTheRingAsTheFrameByFrameStepDoes) {
  // A ring of noise (so every interpolation shows), one clone rendered in
  // stretches beside the same clone stepped frame by frame: the sums agree
  // bit for bit where the reads run ahead of the ring's wrap, straddle it,
  // and spread wider than a shuffled window of the ring can serve.
  const std::vector<float> ring = NoiseRing(12345u);
  constexpr int32_t kMask = RampRing::kLength - 1;
  struct Case {
    const char* Name;
    float Depth, Rate;
    int32_t WriteStart;
  };
  for (const Case& k : {Case{"plain", 0.5f, 0.5f, 20000}, Case{"across the wrap", 0.5f, 0.5f, 200},
                        Case{"reads spread wide", 40.0f, 1.0f, 20000}}) {
    // Long stretches and the short ones of small blocks (the kernel serves
    // them differently), each with and without the dynamics.
    for (const int32_t frames : {512, 16, 13}) {
      for (const bool dynamics : {false, true}) {
        tCloneInputs in = Inputs();
        in.VibratoDepth = k.Depth;
        in.VibratoRate = k.Rate;
        in.DynamicsDepth = 0.6f;
        in.DynamicsRate = 0.9f;
        const tCloneSettings s = Derive(in);
        OneClone stretched(s, ring.data()), stepped(s, ring.data());
        const std::string what =
            std::string(k.Name) + ", " + std::to_string(frames) + " frames" + (dynamics ? ", dynamics" : "");
        int32_t writeStart = k.WriteStart;
        for (int32_t block = 0; block < 20480 / frames; ++block) {
          std::array<float, 512> left{}, right{}, refLeft{}, refRight{};
          stretched.Bank.Render(1, frames, writeStart, kMask, dynamics, 0.6f, left.data(), right.data());
          for (int32_t n = 0; n < frames; ++n) {
            const int32_t writePos = static_cast<int32_t>((static_cast<uint32_t>(writeStart) - 1u - n) & kMask);
            const float f = stepped.Step(writePos, dynamics, 0.6f);
            const float e = stepped.LastE;
            if (dynamics) {
              refLeft[n] += (f + ensemble::kTiny) * stepped.C().GainLeft * e;
              refRight[n] += (f + ensemble::kTiny) * stepped.C().GainRight * e;
            } else {
              refLeft[n] = (refLeft[n] + ensemble::kTiny) + f * stepped.C().GainLeft;
              refRight[n] = (refRight[n] + ensemble::kTiny) + f * stepped.C().GainRight;
            }
          }
          for (int32_t n = 0; n < frames; ++n) {
            ASSERT_EQ(left[n], refLeft[n]) << what << ", block " << block << ", frame " << n;
            ASSERT_EQ(right[n], refRight[n]) << what << ", block " << block << ", frame " << n;
          }
          writeStart =
              static_cast<int32_t>((static_cast<uint32_t>(writeStart) - static_cast<uint32_t>(frames)) & kMask);
        }
      }
    }
  }
}

// Clones 0..count-1 of `stretched` rendered in stretches of `frames` for
// `total` frames from writeStart on, and the same clones of `stepped` stepped
// frame by frame from the random state the stretches began with; the random
// state is left where the steps end, and where the stretches ended is kept.
struct tStretchedAndStepped {
  std::vector<float> Left, Right;                // the stretches' sums
  std::vector<float> SteppedLeft, SteppedRight;  // the steps' sums
  uint32_t AfterStretches = 0;                   // the random state after the stretches
};

tStretchedAndStepped RenderAndStep(tCloneBank& stretched, tCloneBank& stepped, int32_t count, int32_t frames,
                                   int32_t total, int32_t writeStart, int32_t mask, bool dynamics, float depth) {
  tStretchedAndStepped o;
  const uint32_t start = RandomState();
  int32_t at = writeStart;
  for (int32_t block = 0; block < total / frames; ++block) {
    std::array<float, tCloneBank::kMaxStretch> l{}, r{};
    stretched.Render(count, frames, at, mask, dynamics, depth, l.data(), r.data());
    o.Left.insert(o.Left.end(), l.begin(), l.begin() + frames);
    o.Right.insert(o.Right.end(), r.begin(), r.begin() + frames);
    at =
        static_cast<int32_t>((static_cast<uint32_t>(at) - static_cast<uint32_t>(frames)) & static_cast<uint32_t>(mask));
  }
  o.AfterStretches = RandomState();
  SetRandomState(start);
  for (size_t n = 0; n < o.Left.size(); ++n) {
    const int32_t writePos = static_cast<int32_t>((static_cast<uint32_t>(writeStart) - 1u - static_cast<uint32_t>(n)) &
                                                  static_cast<uint32_t>(mask));
    float l = 0, r = 0;
    for (int32_t j = 0; j < count; ++j) {
      float e;
      const float f = stepped.Step(j, writePos, mask, dynamics, depth, e);
      const tSingleClone& c = stepped.Voices[j];
      if (dynamics) {
        l += (f + ensemble::kTiny) * c.GainLeft * e;
        r += (f + ensemble::kTiny) * c.GainRight * e;
      } else {
        l = (l + ensemble::kTiny) + f * c.GainLeft;
        r = (r + ensemble::kTiny) + f * c.GainRight;
      }
    }
    o.SteppedLeft.push_back(l);
    o.SteppedRight.push_back(r);
  }
  return o;
}

TEST(SingleClone, RandomTurnsDrawInTheFrameByFrameOrder) {
  // Four clones in both random modes with short swings of different lengths
  // and phases, rendered in stretches beside the same clones stepped frame by
  // frame from the same random state: the sums agree bit for bit and both
  // leave the process-wide sequence at the same place, whichever clone's
  // turn comes first in a stretch.
  const std::vector<float> ring = NoiseRing(999u);
  constexpr int32_t kMask = RampRing::kLength - 1;
  constexpr int32_t kCount = 4;
  // Swings of about a second; vibrato half swings of 140-230 samples
  // (several turns in one stretch); dynamics swings of 180-450 samples (a
  // bottom turn's new length decides where the next but one comes).
  for (const float factor : {0.3f, 12.0f, 0.04f})
    for (const int32_t frames : {512, 64, 16}) {
      std::vector<tCloneSettings> settings;
      for (int32_t j = 0; j < 32; ++j) {
        tCloneInputs in = Inputs();
        in.VibratoRandom = true;
        in.DynamicsRandom = true;
        in.VibratoRate = 1.0f;
        in.DynamicsRate = 1.0f;
        in.DynamicsDepth = 0.6f;
        in.RateFactor = factor * (1.0f + 0.05f * static_cast<float>(j));
        in.Phase = 0.13f * static_cast<float>(j % 7);
        settings.push_back(Derive(in));
      }
      tCloneBank stretched, stepped;
      for (int32_t j = 0; j < 32; ++j) {
        stretched.Voices[j].Apply(settings[static_cast<size_t>(j)], ring.data(), j);
        stepped.Voices[j].Apply(settings[static_cast<size_t>(j)], ring.data(), j);
      }
      const tStretchedAndStepped o = RenderAndStep(stretched, stepped, kCount, frames, 88200, 5000, kMask, true, 0.6f);
      for (size_t n = 0; n < o.Left.size(); ++n) {
        ASSERT_EQ(o.Left[n], o.SteppedLeft[n]) << factor << ", " << frames << "-frame stretches, frame " << n;
        ASSERT_EQ(o.Right[n], o.SteppedRight[n]) << factor << ", " << frames << "-frame stretches, frame " << n;
      }
      EXPECT_EQ(RandomState(), o.AfterStretches) << factor << ", " << frames;
      EXPECT_GT(stretched.AheadStretches, 0u) << factor << ", " << frames;  // the draws were taken ahead
      EXPECT_EQ(stretched.AheadMisses, 0u) << factor << ", " << frames;
    }
}

TEST(SingleClone, ManyClonesInSmallStretchesAddAsTheFrameByFrameSteps) {
  // Twelve clones on two rings of noise with tables of different lengths
  // (so their reads pass the shapes' anchors at different frames), phases
  // and weights, rendered in the stretches of small blocks (whole groups of
  // the kernel's frames and a short last one) beside the same clones stepped
  // frame by frame from the same random state: every frame's sums add the
  // clones in clone order bit for bit, whether a stretch runs every clone in
  // one call of the kernel (no swing turns in it) or cuts at a turn, with
  // and without the dynamics and the random vibrato's scaled, borrowed
  // tables.
  const std::vector<float> rings[2] = {NoiseRing(4242u), NoiseRing(77u)};
  constexpr int32_t kMask = RampRing::kLength - 1;
  constexpr int32_t kCount = 12;
  struct Case {
    bool Dynamics, RandomVibrato;
  };
  for (const Case& k : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}})
    for (const int32_t frames : {16, 13, 40, 1}) {
      std::vector<tCloneSettings> settings;
      for (int32_t j = 0; j < 32; ++j) {
        tCloneInputs in = Inputs();
        in.VibratoRandom = k.RandomVibrato;
        in.VibratoRate = 0.9f;
        in.VibratoDepth = 0.3f + 0.05f * static_cast<float>(j % 5);
        in.DynamicsRate = 0.95f;
        in.DynamicsDepth = 0.6f;
        in.RateFactor = 0.7f + 0.037f * static_cast<float>(j);
        in.Phase = 0.11f * static_cast<float>(j % 9);
        in.TimingAmount = 0.9f * static_cast<float>(j);
        in.GainLeft = 0.1f + 0.03f * static_cast<float>(j);
        in.GainRight = 0.6f - 0.01f * static_cast<float>(j);
        settings.push_back(Derive(in));
      }
      tCloneBank stretched, stepped;
      for (int32_t j = 0; j < 32; ++j) {
        stretched.Voices[j].Apply(settings[static_cast<size_t>(j)], rings[j % 2].data(), j);
        stepped.Voices[j].Apply(settings[static_cast<size_t>(j)], rings[j % 2].data(), j);
      }
      const std::string what = std::to_string(frames) + " frames" + (k.Dynamics ? ", dynamics" : "") +
                               (k.RandomVibrato ? ", random vibrato" : "");
      // The reads pass the rings' wrap on the way.
      const tStretchedAndStepped o =
          RenderAndStep(stretched, stepped, kCount, frames, 12000, 31000, kMask, k.Dynamics, 0.6f);
      for (size_t n = 0; n < o.Left.size(); ++n) {
        ASSERT_EQ(o.Left[n], o.SteppedLeft[n]) << what << ", frame " << n;
        ASSERT_EQ(o.Right[n], o.SteppedRight[n]) << what << ", frame " << n;
      }
      EXPECT_EQ(RandomState(), o.AfterStretches) << what;
      // Most stretches ran every clone through one call of the kernel.
      EXPECT_GT(stretched.QuietStretches, o.Left.size() / static_cast<size_t>(frames) / 2) << what;
    }
}

TEST(SingleClone, NonsenseSettingsStayInsideTheTableAndTheRing) {
  RampRing r;
  const float nonsense[] = {std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f};
  for (float v : nonsense) {
    tCloneInputs in = Inputs();
    in.VibratoRate = v;
    in.VibratoDepth = v;
    in.RateFactor = v;
    in.TimingAmount = v;
    in.DynamicsRate = v;
    in.Phase = v;
    const tCloneSettings s = Derive(in);
    EXPECT_LE(s.Half, ensemble::kMaxHalf) << v;
    OneClone c(s, r.Ring.data());
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(std::isfinite(c.Step(r.WritePos, true, v))) << v;
  }
}

}  // namespace
}  // namespace tw
