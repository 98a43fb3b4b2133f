// The Refined tracking mode on small fixtures: the octave sections hold their
// octave on jittered and vibrato voices, a breathy voice moved in formant
// still repeats after a period, a pure tone comes out without clicks
// at the joins, the alto adds nothing above the voice's top, a note after
// silence locks at once, a cycle's work is spread out (and at 96 kHz no
// block carries much of it, in Classic too), a note's end fades
// out, a block at a time gives the same bits as a sample at a time, the
// octaves follow a voice whose pitch moves as speech does, a jittered voice
// moved in formant continues from cycle to cycle, and a cut is measured at
// its own length when the tracker is a few percent off.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "common/pitch_estimate.h"
#include "common/test_random.h"
#include "common/voice_signals.h"
#include "engine/ensemble_engine.h"
#include "voice_fixture.h"

namespace tw {
namespace {

constexpr int32_t kRate = 44100;

// The formant settings that keep the vowel: up 2x before the octave down,
// down 2x before the octave up.
void Configure(tEnsembleEngine& e, TrackingMode mode) {
  e.RequestSettings(kRate, {2.0f, 0.8f, 8000.0f, 0.05f, 0.8f}, {1.0f, 0.8f, 8000.0f, 0.05f, 0.8f},
                    {0.5f, 1.5f, 8000.0f, 0.05f, 0.8f});
  e.RequestTracking(mode);
}

struct Sections {
  std::vector<float> Bass, Alto;
};

Sections Render(const std::vector<float>& input, TrackingMode mode) {
  tEnsembleEngine e;
  Configure(e, mode);
  e.BeginBlock(true, false, true);
  Sections s;
  for (float x : input) {
    const tEnsembleEngine::Out o = e.Process(x);
    s.Bass.push_back(o.Bass);
    s.Alto.push_back(o.Alto);
  }
  return s;
}

// Share of 4096-sample frames (every 1024, after the first half second) whose
// pitch is more than 50 cents from ratio times the input's. The output's
// pitch is looked for from 0.7 to 2.8 times the expected one: an octave too
// high shows, while the slow swell of the joins (every few periods) is not
// taken for a pitch far below.
double ShareOff(const std::vector<float>& input, const std::vector<float>& out, double ratio) {
  int frames = 0, off = 0;
  for (size_t at = kRate / 2; at + 4096 <= input.size(); at += 1024) {
    const double want = ratio * test::EstimatePitch(std::span<const float>(input).subspan(at, 4096), kRate, 60, 600);
    const double got =
        test::EstimatePitch(std::span<const float>(out).subspan(at, 4096), kRate, 0.7 * want, 2.8 * want);
    ++frames;
    if (!(got > 0 && std::fabs(1200 * std::log2(got / want)) <= 50)) ++off;
  }
  return frames > 0 ? static_cast<double>(off) / frames : 1.0;
}

TEST(Refined, OctavesHoldOnJitteredAndSungVowels) {
  struct Case {
    const char* Name;
    test::tVoice Voice;
  };
  test::tVoice low;  // a low male voice, 2 % jitter
  low.Hz = 110.0;
  low.Jitter = 0.02;
  low.Seconds = 1.5;
  test::tVoice high;  // a female /a/, 1 % jitter
  high.Hz = 247.0;
  high.Jitter = 0.01;
  high.Seconds = 1.5;
  high.F1 = 850.0;
  high.F2 = 1400.0;
  const Case cases[] = {{"110 Hz pulse, 2 % jitter", low}, {"247 Hz /a/, 1 % jitter", high}};
  for (const Case& c : cases) {
    const std::vector<float> input = test::MakeVoice(c.Voice, kRate);
    const Sections s = Render(input, tmRefined);
    EXPECT_LE(ShareOff(input, s.Bass, 0.5), 0.05) << c.Name << ", bass";
    EXPECT_LE(ShareOff(input, s.Alto, 2.0), 0.05) << c.Name << ", alto";
  }
}

// The formant shifter's output that feeds the octave down (formants moved
// up 2x), sample by sample.
std::vector<float> ShiftedForTheBass(const std::vector<float>& input) {
  tEnsembleEngine e;
  Configure(e, tmRefined);
  e.BeginBlock(true, false, false);
  std::vector<float> y;
  for (float x : input) {
    e.Process(x);
    y.push_back(e.FormantShifter().HalfSpeedOut);
  }
  return y;
}

// How alike y is after one period of hz: the mean normalised correlation
// over two periods, every 10 ms after the first half second.
double AlikeAfterAPeriod(const std::vector<float>& y, double hz) {
  const int32_t t = static_cast<int32_t>(std::lround(kRate / hz));
  double sum = 0;
  int frames = 0;
  for (size_t end = kRate / 2; end < y.size(); end += kRate / 100, ++frames) {
    double xy = 0, xx = 0, yy = 0;
    for (int32_t j = 0; j < 2 * t; ++j) {
      const double a = y[end - 1 - j], b = y[end - 1 - j - t];
      xy += a * b;
      xx += a * a;
      yy += b * b;
    }
    sum += xy / std::sqrt(xx * yy + 1e-30);
  }
  return frames > 0 ? sum / frames : 0.0;
}

// A breathy voice has harmonics in the valleys between its formants that
// are mostly noise. Moving the formants raises them far above their own
// level; with the phases they came with, which change from cycle to cycle,
// consecutive cycles of the moved voice came out unlike (in speech nearly
// opposite, so that it repeated only every other period and the bass sang
// a sub-octave). Raised harmonics carry their phase on from cycle to cycle:
// the moved voice repeats after a period about as well as the voice does.
TEST(Refined, ABreathyVoiceKeepsItsPeriodWhenItsFormantsMove) {
  struct Case {
    double Hz, Noise;
  };
  const Case cases[] = {{120.0, 0.05}, {120.0, 0.1}, {240.0, 0.05}, {240.0, 0.1}};
  for (const Case& c : cases) {
    test::tVoice v;
    v.Hz = c.Hz;
    v.Jitter = 0.01;
    v.Seconds = 1.5;
    std::vector<float> input = test::MakeVoice(v, kRate);
    testx::tTestRandom noise(777u);
    for (float& x : input) x += static_cast<float>(c.Noise * noise.Signed());
    const double voice = AlikeAfterAPeriod(input, c.Hz);
    const double moved = AlikeAfterAPeriod(ShiftedForTheBass(input), c.Hz);
    EXPECT_GT(moved, 0.9) << c.Hz << " Hz, noise " << c.Noise << " (the voice: " << voice << ")";
    EXPECT_GT(moved, voice - 0.05) << c.Hz << " Hz, noise " << c.Noise;
  }
}

// Clicks measured after the first half second (testx::ClickDb).
TEST(Refined, NoClicksAtTheJoinsOfASine) {
  std::vector<float> sine(2 * kRate);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 220.0 * i / kRate));
  const Sections s = Render(sine, tmRefined);
  EXPECT_LT(testx::ClickDb(s.Bass, kRate, kRate / 2), -70.0);
  EXPECT_LT(testx::ClickDb(s.Alto, kRate, kRate / 2), -70.0);
}

// The energy of a signal above 11 kHz against its whole energy, in dB: the
// sum of squares after an eighth-order Butterworth high-pass at 11 kHz
// against that of the signal, after the first half second. The vowel has
// nothing up there (its harmonics fall off long before), so whatever the
// octave up puts there is made by the processing: a step where a
// re-synthesised cycle wraps or a head jumps, or harmonics doubled past the
// voice's top.
double EnergyAbove11kDb(const std::vector<float>& y) {
  std::vector<double> x(y.begin(), y.end());
  testx::Butterworth(x, kRate, 11000, true, {0.5098, 0.6013, 0.9000, 2.5629});
  double high = 0, all = 0;
  for (size_t i = kRate / 2; i < y.size(); ++i) {
    high += x[i] * x[i];
    all += static_cast<double>(y[i]) * y[i];
  }
  return 10 * std::log10(std::max(high / all, 1e-30));
}

TEST(Refined, AltoAddsNothingAboveTheVoice) {
  struct Case {
    const char* Name;
    double Hz, Jitter;
  };
  for (const Case& c : {Case{"110 Hz /a/, 1 % jitter", 110.0, 0.01}, Case{"196 Hz /a/, 2 % jitter", 196.0, 0.02}}) {
    test::tVoice v;
    v.Hz = c.Hz;
    v.Jitter = c.Jitter;
    v.Seconds = 1.5;
    const std::vector<float> input = test::MakeVoice(v, kRate);
    ASSERT_LT(EnergyAbove11kDb(input), -110.0) << c.Name;  // the fixture itself
    EXPECT_LT(EnergyAbove11kDb(Render(input, tmRefined).Alto), -90.0) << c.Name;
  }
}

// A note after 0.3 s of silence: the sections are at their octave within
// 50 ms of its start.
TEST(Refined, LocksSoonAfterANoteStarts) {
  test::tVoice v;
  v.Hz = 196.0;
  v.Jitter = 0.01;
  v.LeadIn = 0.3;
  v.Seconds = 0.5;
  const std::vector<float> input = test::MakeVoice(v, kRate);
  const Sections s = Render(input, tmRefined);
  struct Case {
    const char* Name;
    const std::vector<float>* Out;
    double Hz;
  };
  for (const Case& c : {Case{"bass", &s.Bass, 98.0}, Case{"alto", &s.Alto, 392.0}}) {
    // The first 1024-sample frame (every 128) at its octave, timed at its
    // middle.
    const size_t onset = static_cast<size_t>(0.3 * kRate);
    double lockedMs = 1e9;
    for (size_t at = onset; at + 1024 <= c.Out->size(); at += 128) {
      const double got = test::EstimatePitch(std::span<const float>(*c.Out).subspan(at, 1024), kRate, 60, 1200);
      if (got > 0 && std::fabs(1200 * std::log2(got / c.Hz)) < 50) {
        lockedMs = 1000.0 * static_cast<double>(at + 512 - onset) / kRate;
        break;
      }
    }
    EXPECT_LE(lockedMs, 50.0) << c.Name;
  }
}

// Sung notes (jittered, each after a pause) in 64-sample blocks: no
// completed cycle's re-synthesis is done all at once when a head needs it
// (on the highest note two cycles often complete together: its crossings
// are found every other period, and the cycle in between is cut then);
// each is spread over at least two fifths of the cycle's length, so no block
// carries a whole cycle's work.
TEST(Refined, ACyclesWorkIsSpreadOverTheNextCycle) {
  std::vector<float> input;
  for (const double hz : {147.0, 196.0, 110.0, 330.0}) {
    test::tVoice v;
    v.Hz = hz;
    v.Jitter = 0.01;
    v.LeadIn = 0.1;
    v.Seconds = 0.4;
    const std::vector<float> note = test::MakeVoice(v, kRate);
    input.insert(input.end(), note.begin(), note.end());
  }
  tEnsembleEngine e;
  Configure(e, tmRefined);
  std::vector<float> bass(input.size()), unison(input.size()), alto(input.size());
  constexpr size_t kBlock = 64;
  for (size_t at = 0; at < input.size(); at += kBlock) {
    const auto n = static_cast<int32_t>(std::min(kBlock, input.size() - at));
    e.BeginBlock(true, true, true);
    e.ProcessBlock(input.data() + at, n, bass.data() + at, unison.data() + at, alto.data() + at);
  }
  EXPECT_EQ(e.FormantShifter().HurriedCycles, 0);
  EXPECT_GE(e.FormantShifter().TightestSpread, 0.4);
  // The sections still sing.
  EXPECT_GT(*std::max_element(bass.begin(), bass.end()), 0.05f);
  EXPECT_GT(*std::max_element(alto.begin(), alto.end()), 0.05f);
}

// At 96 kHz a cycle of a low voice is transformed at 2048 points and more,
// and its work has about five 64-frame blocks: no block carries more than
// three of its heavy pieces (transforms, formant moves, a note end's gains;
// seven or more in all), a block in which the input meter runs its own
// transform carries none, and the block before it at most four.
constexpr int32_t kHighRate = 96000;

// Three jittered notes whose pitch swings, each after a short silence, at
// 96 kHz.
std::vector<float> ThreeNotesAtTheHighRate() {
  std::vector<float> input;
  for (const double hz : {147.0, 110.0, 196.0}) {
    test::tVoice v;
    v.Hz = hz;
    v.Jitter = 0.01;
    v.SwingCents = 40;
    v.SwingHz = 5.5;
    v.LeadIn = 0.1;
    v.Seconds = 0.4;
    const std::vector<float> note = test::MakeVoice(v, kHighRate);
    input.insert(input.end(), note.begin(), note.end());
  }
  return input;
}

TEST(Refined, NoBlockCarriesMuchOfACyclesWork) {
  const std::vector<float> input = ThreeNotesAtTheHighRate();
  tEnsembleEngine e;
  e.RequestSettings(kHighRate, {2.0f, 0.8f, 8000.0f, 0.05f, 0.8f}, {1.2f, 0.8f, 8000.0f, 0.05f, 0.8f},
                    {0.5f, 1.5f, 8000.0f, 0.05f, 0.8f});
  e.RequestTracking(tmRefined);
  std::vector<float> bass(64), unison(64), alto(64);
  std::vector<int64_t> ran;   // heavy pieces in each block
  std::vector<bool> metered;  // the meter ran its transform in the block
  for (size_t at = 0; at + 64 <= input.size(); at += 64) {
    e.BeginBlock(true, true, true);
    const int64_t heavy = e.FormantShifter().HeavySteps, analysed = e.InputBand().Blocks;
    e.ProcessBlock(input.data() + at, 64, bass.data(), unison.data(), alto.data());
    ran.push_back(e.FormantShifter().HeavySteps - heavy);
    metered.push_back(e.InputBand().Blocks != analysed);
  }
  const tFormantShifter& s = e.FormantShifter();
  // Every cycle's work was done: at 2048 points and more, a transform and
  // three heads' moves and inverse transforms each (the 196 Hz note's
  // cycles, at 1024, count for less).
  ASSERT_GT(s.MeasuredCycles, 150);
  EXPECT_GE(s.HeavySteps, 3 * s.MeasuredCycles);
  int meterBlocks = 0;
  for (size_t b = 0; b < ran.size(); ++b) {
    const bool beforeMeter = b + 1 < ran.size() && metered[b + 1];
    meterBlocks += metered[b] ? 1 : 0;
    // The block before the meter's takes the meter block's share too.
    const int64_t bound = metered[b] ? 0 : (beforeMeter ? 4 : 3);
    EXPECT_LE(ran[b], bound) << "block " << b;
  }
  EXPECT_GT(meterBlocks, 30);
  EXPECT_EQ(s.HurriedCycles, 0);
}

// In Classic a cycle is completed when the peak keeper's polarity next turns
// up, about a period after the cycle's end, and at 96 kHz the heads are
// often within a block of it by then: its work (a transform, three formant
// moves, three inverse transforms) begun only then came in one or two
// blocks, four or five heavy pieces in a block. Begun at the cycle's
// likeliest end, it is spread over that period: no 64-frame block carries
// more than three. (The block in which the heads start takes the first
// cycle's work at once: no head runs yet to give it time.)
TEST(Classic, NoBlockCarriesMuchOfACyclesWork) {
  const std::vector<float> input = ThreeNotesAtTheHighRate();
  tEnsembleEngine e;
  e.RequestSettings(kHighRate, {2.0f, 0.8f, 8000.0f, 0.05f, 0.8f}, {1.2f, 0.8f, 8000.0f, 0.05f, 0.8f},
                    {0.5f, 1.5f, 8000.0f, 0.05f, 0.8f});
  e.RequestTracking(tmClassic);
  std::vector<float> bass(64), unison(64), alto(64);
  const tFormantShifter& s = e.FormantShifter();
  size_t counted = 0;
  for (size_t at = 0; at + 64 <= input.size(); at += 64) {
    e.BeginBlock(true, true, true);
    const int64_t heavy = s.HeavySteps;
    const bool running = s.Head(0).Running && s.Head(1).Running && s.Head(2).Running;
    e.ProcessBlock(input.data() + at, 64, bass.data(), unison.data(), alto.data());
    if (!running) continue;
    ++counted;
    EXPECT_LE(s.HeavySteps - heavy, 3) << "block " << at / 64;
  }
  EXPECT_GT(counted, input.size() / 64 - 100);
  // Nearly every cycle took the work begun early (a cycle of the notes'
  // 2.4 ms to 4.5 ms at most every 7 blocks).
  EXPECT_GT(s.EarlyTaken, 150);
}

// A note that fades out over 80 ms and then stops: each section fades out
// with it. The cut after the voice's last crossing (its last period and the
// fading tail) read as one period would sing on at full level and stop dead
// at the cut's end.
TEST(Refined, ANoteEndsAsItFades) {
  for (const double hz : {110.0, 196.0}) {
    test::tVoice v;
    v.Hz = hz;
    v.Jitter = 0.01;
    v.Seconds = 0.6;
    std::vector<float> input = test::MakeVoice(v, kRate);
    const size_t fade = static_cast<size_t>(0.08 * kRate);
    for (size_t i = 0; i < fade; ++i) input[input.size() - fade + i] *= static_cast<float>(1.0 - (i + 1.0) / fade);
    input.resize(input.size() + static_cast<size_t>(0.4 * kRate), 0.0f);
    const Sections s = Render(input, tmRefined);
    for (const std::vector<float>* out : {&s.Bass, &s.Alto}) {
      float peak = 0;
      size_t last = 0;
      for (size_t i = 0; i < out->size(); ++i) {
        peak = std::max(peak, std::fabs((*out)[i]));
        if (std::fabs((*out)[i]) > 1e-4f) last = i;
      }
      // The output's peak over its last 5 ms before it falls silent.
      const auto span = static_cast<size_t>(0.005 * kRate);
      ASSERT_GT(last, span);
      float end = 0;
      for (size_t i = last - span; i <= last; ++i) end = std::max(end, std::fabs((*out)[i]));
      EXPECT_LT(end, 0.1f * peak) << hz << " Hz, " << (out == &s.Bass ? "bass" : "alto");
    }
  }
}

TEST(Refined, BlocksGiveTheSameBitsAsSamples) {
  test::tVoice v;
  v.Hz = 150.0;
  v.Jitter = 0.02;
  v.Seconds = 0.7;
  v.LeadIn = 0.05;
  const std::vector<float> input = test::MakeVoice(v, kRate);
  tEnsembleEngine bySample, byBlock;
  Configure(bySample, tmRefined);
  Configure(byBlock, tmRefined);
  std::vector<float> bass(300), unison(300), alto(300);
  size_t mismatches = 0;
  for (size_t at = 0; at < input.size(); at += 300) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(300, input.size() - at));
    bySample.BeginBlock(true, true, true);
    byBlock.BeginBlock(true, true, true);
    byBlock.ProcessBlock(input.data() + at, n, bass.data(), unison.data(), alto.data());
    for (int32_t i = 0; i < n; ++i) {
      const tEnsembleEngine::Out o = bySample.Process(input[at + static_cast<size_t>(i)]);
      mismatches += o.Bass != bass[i] || o.Unison != unison[i] || o.Alto != alto[i];
    }
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(byBlock.Tracking(), tmRefined);
}

// Share of frames (2048 samples, every 512, after the first half second)
// whose pitch is more than 50 cents from ratio times the input's, at the
// output's delay that suits it best (up to 70 ms: the sections trail the
// voice by a few of its periods, and a voice whose pitch moves is then
// compared with what it sang that much earlier).
double ShareOffAtItsDelay(const std::vector<float>& input, const std::vector<float>& out, double ratio) {
  constexpr size_t kWindow = 2048, kHop = 512;
  constexpr int kLags = 6;
  std::vector<double> want, got;
  for (size_t at = kRate / 2; at + kWindow <= input.size(); at += kHop) {
    const std::span<const float> in = std::span<const float>(input).subspan(at, kWindow);
    want.push_back(ratio * test::EstimatePitch(in, kRate, 60, 600));
    const double w = want.back();
    got.push_back(w > 0 ? test::EstimatePitch(std::span<const float>(out).subspan(at, kWindow), kRate, 0.6 * w, 2.8 * w)
                        : 0.0);
  }
  double best = 1.0;
  for (int lag = 0; lag < kLags; ++lag) {
    int frames = 0, off = 0;
    for (size_t f = 0; f + kLags < want.size(); ++f) {
      ++frames;
      const double g = got[f + lag];
      if (!(g > 0 && want[f] > 0 && std::fabs(1200 * std::log2(g / want[f])) <= 50)) ++off;
    }
    if (frames > 0) best = std::min(best, static_cast<double>(off) / frames);
  }
  return best;
}

// A speaking voice's pitch moves by a few semitones within a few tenths of
// a second. The octaves read the formant shifter's output, which plays the
// voice's cycles a cycle or two late (and replays or skips one now and
// then), so the period of what a tap reads is not the voice's period at
// the moment: a tap that joined a whole number of the voice's current
// periods on landed part of a cycle off, and the section repeated only
// every few of its periods. The taps take the period and the cycle phase
// of what they read, so each join lands at the same point of the voice's
// cycle.
TEST(Refined, OctavesFollowASpeakingVoicesIntonation) {
  struct Case {
    double Hz, SwingCents, SwingHz;
  };
  const Case cases[] = {{110.0, 300.0, 2.0}, {140.0, 300.0, 2.0}};
  for (const Case& c : cases) {
    test::tVoice v;
    v.Hz = c.Hz;
    v.Jitter = 0.01;
    v.Seconds = 2.0;
    v.SwingCents = c.SwingCents;
    v.SwingHz = c.SwingHz;
    const std::vector<float> input = test::MakeVoice(v, kRate);
    const Sections s = Render(input, tmRefined);
    EXPECT_LE(ShareOffAtItsDelay(input, s.Bass, 0.5), 0.06) << c.Hz << " Hz, +-" << c.SwingCents << " cents, bass";
    EXPECT_LE(ShareOffAtItsDelay(input, s.Alto, 2.0), 0.05) << c.Hz << " Hz, +-" << c.SwingCents << " cents, alto";
  }
}

// A jittered voice is cut at crossings that are seldom a whole number of
// its periods apart. A raised harmonic that carries its phase on from the
// cycle before must turn it on by what the voice's harmonic turns through
// over that cut: restarted at the old cycle's phase, consecutive cycles of
// the moved voice did not continue one another.
TEST(Refined, AJitteredVoiceMovedInFormantContinuesFromCycleToCycle) {
  for (double hz : {100.0, 130.0, 170.0}) {
    test::tVoice v;
    v.Hz = hz;
    v.Jitter = 0.03;
    v.Seconds = 1.5;
    std::vector<float> input = test::MakeVoice(v, kRate);
    testx::tTestRandom noise(777u);
    for (float& x : input) x += static_cast<float>(0.02 * noise.Signed());
    const double voice = AlikeAfterAPeriod(input, hz);
    const double moved = AlikeAfterAPeriod(ShiftedForTheBass(input), hz);
    EXPECT_GT(moved, voice - 0.085) << hz << " Hz (the voice: " << voice << ", moved: " << moved << ")";
  }
}

// The tracker may read a voice a few percent off for a while (a strong
// harmonic or formant pulls its dip). A cycle cut at the voice's crossings
// then differs from the tracker's period by more than the few percent that
// the period's measure searches around it: measured near the tracker's
// period, every cycle was re-synthesised at the wrong period and the
// shifter's output sang that much off. A cut whose own length repeats
// clearly better is measured at its own length.
TEST(Refined, ACutIsMeasuredAtItsOwnLengthWhenTheTrackerIsAFewPercentOff) {
  for (double wrong : {0.93, 1.07}) {
    test::tVoice v;
    v.Hz = 180.0;
    v.Jitter = 0.005;
    v.Seconds = 1.5;
    const std::vector<float> input = test::MakeVoice(v, kRate);
    tFormantShifter shifter(kRate, false);
    shifter.SetRefined(true);
    shifter.SetHalfSpeedFormant(2.0f, 0.8f, 8000.0f, 0.05f, 0.8f);
    shifter.UnisonSpeedOn = shifter.DoubleSpeedOn = false;
    std::vector<float> out;
    for (float x : input) {
      shifter.GuidePeriod = wrong * kRate / v.Hz;
      shifter.Process(x);
      out.push_back(shifter.HalfSpeedOut);
    }
    EXPECT_LE(ShareOff(input, out, 1.0), 0.05) << "tracker " << wrong << " x the voice's period";
  }
}

}  // namespace
}  // namespace tw
