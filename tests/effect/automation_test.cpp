// Continuous changes as a host's automation lane sends them, through the
// exports: a new value every block for seconds (a ramp over 0.5 s or 2 s, or
// a random value every block), at 44.1 and 96 kHz in blocks of 1, 64 and 512
// frames. What is checked is what a listener hears (listener_measure.h):
// - no click: around the automation the output steps no more than 1.5 times,
//   and puts no more than 6 dB more energy above 5 kHz into any 5 ms, than in
//   the still spans before and after it;
// - the vibrato stays a vibrato: moving a control does not add fast pitch
//   modulation to a single clone;
// - the octave sections keep the pitch of a still render under formant
//   automation, without a DC level;
// - a split change leaves no gap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/listener_measure.h"
#include "common/test_random.h"
#include "host_fixture.h"

namespace tw {
namespace {

using test::HostedEffect;
using test::tSpan;
using Settings = std::vector<std::pair<int32_t, float>>;

constexpr int32_t kClones = 0, kTiming = 1, kVibratoDepth = 2, kVibratoRate = 3, kVibratoRandom = 4, kSplit = 5,
                  kBassFormants = 6, kBassLevel = 7, kAltoFormants = 8, kAltoLevel = 9, kSection = 10, kFocus = 11,
                  kBalance = 12, kMix = 13, kDryDelay = 14, kDynamicsDepth = 15, kDynamicsRate = 16,
                  kDynamicsRandom = 17, kUnisonFormants = 18, kUnisonLevel = 19, kGain = 20;
constexpr float kBass = 0.2f, kAlto = 0.4f;

struct Format {
  uint32_t Rate;
  int32_t Block;
};
const Format kFormats[] = {{96000, 64}, {44100, 512}, {96000, 1}, {44100, 64}, {96000, 512}, {44100, 1}};

struct Scenario {
  const char* Name;
  double Seconds;  // how long the values keep coming
  bool Random;     // a random value between From and To every block; else a ramp from From to To
  bool Step = false;  // one change at the start instead
};
const Scenario kRamp05{"ramp_0_5s", 0.5, false}, kRamp2{"ramp_2s", 2.0, false}, kRandom{"random", 0.5, true},
    kStep{"step", 0.0, false, true};

// One control moved from From to To on top of Base.
struct Automation {
  const char* Name;
  int32_t Index;
  float From, To;
  Settings Base;
};

constexpr double kStill = 0.6;   // seconds of still settings before, of which the last 0.5 s are measured
constexpr double kSettle = 0.9;  // and after: the last 0.4 s, once the slowest clone has read past the changes

struct Recording {
  std::vector<float> Out;
  size_t Begin, End;  // frames where the values started and stopped coming
};

// Runs `input` through a hosted effect while the automation plays, one value
// per block (in blocks shorter than 32 frames, one every 32 frames: no host
// automates faster), and returns the stereo output.
Recording Automate(const std::vector<float>& input, const Format& f, const Scenario& s, const Automation& a) {
  HostedEffect e(f.Rate);
  for (const auto& [index, value] : a.Base) e.Set(index, value);
  e.Set(a.Index, a.From);
  Recording r;
  const size_t block = static_cast<size_t>(f.Block);
  r.Begin = static_cast<size_t>(kStill * f.Rate) / block * block;
  r.End = r.Begin + static_cast<size_t>(s.Seconds * f.Rate);
  r.Out.assign(2 * input.size(), 0.0f);
  for (size_t i = 0; i < input.size(); ++i) r.Out[2 * i] = input[i];
  testx::tTestRandom random(12345);
  const size_t every = std::max<size_t>(block, 32);
  for (size_t at = 0; at < input.size(); at += block) {
    if ((at - r.Begin) % every != 0) {
    } else if (at >= r.Begin && (at < r.End || (s.Step && at == r.Begin))) {
      float v = a.To;
      if (s.Random) {
        v = a.From + (a.To - a.From) * random.Unit();
      } else if (!s.Step) {
        v = a.From + (a.To - a.From) * static_cast<float>(static_cast<double>(at + block - r.Begin) /
                                                          static_cast<double>(r.End - r.Begin));
      }
      e.Set(a.Index, std::min(v, std::max(a.From, a.To)));
    } else if (at >= r.End) {
      e.Set(a.Index, a.To);  // hosts repeat the last value; it changes nothing
    }
    const int32_t n = static_cast<int32_t>(std::min(block, input.size() - at));
    DelphiTransformInPlace(e.Handle(), r.Out.data() + 2 * at, n);
  }
  return r;
}

size_t Frames(double seconds, uint32_t rate) { return static_cast<size_t>(seconds * rate); }

std::string CaseName(const Automation& a, const Scenario& s, const Format& f) {
  return std::string(a.Name) + "/" + s.Name + "/" + std::to_string(f.Rate) + "Hz/" + std::to_string(f.Block) +
         "frames";
}

// Every control, moved continuously over a part of its range, on the
// defaults (16 clones) and a 220 Hz sine.
const std::vector<Automation> kEveryControl = {
    {"clones", kClones, 0.3f, 1.0f, {}},
    {"timing", kTiming, 0.5f, 0.8f, {}},
    {"vibrato_depth", kVibratoDepth, 0.45f, 0.8f, {}},
    {"vibrato_rate", kVibratoRate, 0.8f, 0.4f, {}},
    {"vibrato_random", kVibratoRandom, 0.0f, 1.0f, {}},
    // U:A to B:U:A: the sections heard while it moves are those of the still
    // spans (an alto heard only in between would step more, an octave up).
    {"split", kSplit, 0.8f, 1.0f, {}},
    {"bass_formants", kBassFormants, 0.4f, 0.9f, {{kSplit, kBass}}},
    {"bass_level", kBassLevel, 0.45f, 0.9f, {{kSplit, kBass}}},
    {"alto_formants", kAltoFormants, 0.4f, 0.9f, {{kSplit, kAlto}}},
    {"alto_level", kAltoLevel, 0.4f, 0.1f, {{kSplit, kAlto}}},
    {"section", kSection, 0.0f, 1.0f, {}},
    {"focus", kFocus, 1.0f, 0.2f, {}},
    {"balance", kBalance, 0.5f, 0.1f, {}},
    {"mix", kMix, 1.0f, 0.3f, {}},
    {"dry_delay", kDryDelay, 0.0f, 0.5f, {{kMix, 0.5f}}},
    {"dynamics_depth", kDynamicsDepth, 0.25f, 0.8f, {}},
    {"dynamics_rate", kDynamicsRate, 0.5f, 0.9f, {}},
    {"dynamics_random", kDynamicsRandom, 1.0f, 0.0f, {}},
    {"unison_formants", kUnisonFormants, 0.5f, 0.8f, {}},
    {"unison_level", kUnisonLevel, 0.5f, 0.9f, {}},
    {"gain", kGain, 0.5f, 0.3f, {}},
};

// (Blocks of one frame are left to the tests below: here every control in
// every scenario would cost the sanitizer builds minutes.)
TEST(Automation, NoControlClicksWhileItMoves) {
  const Scenario scenarios[] = {kRamp05, kRamp2, kRandom};
  const Format formats[] = {{96000, 64}, {44100, 512}, {96000, 512}, {44100, 64}};
  size_t k = 0;
  for (const Automation& a : kEveryControl)
    for (const Scenario& s : scenarios) {
      const Format& f = formats[k++ % std::size(formats)];
      const double seconds = kStill + s.Seconds + kSettle;
      const Recording r = Automate(test::Sine(220.0, seconds, f.Rate), f, s, a);
      ASSERT_TRUE(test::AllFinite(r.Out)) << CaseName(a, s, f);
      const size_t settled = r.End + Frames(kSettle - 0.4, f.Rate);
      const test::tClickVerdict v = test::JudgeSpans(r.Out, f.Rate, {r.Begin - Frames(0.5, f.Rate), r.Begin},
                                                     {r.Begin, settled}, {settled, r.Out.size() / 2});
      EXPECT_TRUE(v.Passes()) << CaseName(a, s, f) << ": " << v.Describe() << v.Where(r.Begin, f.Rate);
    }
}

// One clone on a 440 Hz tone: its vibrato is a few hertz; a control that is
// moving must not add faster pitch modulation than the still spans have.
TEST(Automation, TheVibratoStaysAVibratoWhileAControlMoves) {
  const Settings one = {{kClones, 0.0f}};
  const Automation moves[] = {
      {"gain", kGain, 0.5f, 0.525f, one},          // 1 dB
      {"mix", kMix, 1.0f, 0.95f, one},
      {"balance", kBalance, 0.5f, 0.45f, one},
      {"focus", kFocus, 1.0f, 0.9f, one},
      {"timing", kTiming, 0.5f, 0.6f, one},
      {"unison_level", kUnisonLevel, 0.5f, 0.55f, one},
      {"vibrato_depth", kVibratoDepth, 0.45f, 0.5f, one},
      {"vibrato_rate", kVibratoRate, 0.8f, 0.75f, one},
      {"dynamics_depth", kDynamicsDepth, 0.25f, 0.3f, one},
  };
  size_t k = 0;
  for (const Automation& a : moves)
    for (const Scenario& s : {kRamp05, kRamp2, kRandom})
      for (size_t turn = k++, j = 0; j < std::size(kFormats); ++j) {
        // Gain in every format; the others each in one, in turn.
        if (a.Index != kGain && j != turn % std::size(kFormats)) continue;
        const Format& f = kFormats[j];
        // A random vibrato depth or rate every block is itself a fast
        // modulation of the pitch.
        if (s.Random && (a.Index == kVibratoDepth || a.Index == kVibratoRate)) continue;
        const Recording r = Automate(test::Sine(440.0, kStill + s.Seconds + kSettle, f.Rate), f, s, a);
        auto flutter = [&](size_t from, size_t to) {
          const std::vector<float> left = test::Channel(r.Out, 0, {from, to});
          return test::FlutterCents(left, f.Rate);
        };
        const size_t settled = r.End + Frames(kSettle - 0.4, f.Rate);
        const double still = std::max(flutter(r.Begin - Frames(0.5, f.Rate), r.Begin), flutter(settled, r.Out.size() / 2));
        const double moving = flutter(r.Begin, r.End + Frames(0.05, f.Rate));
        EXPECT_LE(moving, 1.5 * still + 1.0) << CaseName(a, s, f) << ": cents of fast pitch modulation, still " << still;
      }
}

// A sawtooth gliding from 110 to 440 Hz through one clone of the bass or the
// alto section: while its formant knob moves, the section sings the pitch of
// a still render at the first setting (95 % of 46 ms windows within 50
// cents), holds no DC level and does not click.
TEST(Automation, OctaveSectionsKeepTheirPitchWhileTheFormantsMove) {
  const Automation moves[] = {
      {"bass_formants", kBassFormants, 0.4f, 0.9f, {{kClones, 0.0f}, {kSplit, kBass}}},
      {"alto_formants", kAltoFormants, 0.4f, 0.9f, {{kClones, 0.0f}, {kSplit, kAlto}}},
  };
  const Scenario steady{"still", 0.0, false};
  size_t k = 0;
  for (const Automation& a : moves)
    for (const Scenario& s : {kRamp05, kRamp2, kRandom, kStep}) {
      const Format& f = kFormats[k++ % std::size(kFormats)];
      const double seconds = kStill + std::max(s.Seconds, 0.5) + kSettle;
      std::vector<float> saw(Frames(seconds, f.Rate));
      double phase = 0;
      for (size_t i = 0; i < saw.size(); ++i) {
        const double hz = 110.0 * std::pow(4.0, static_cast<double>(i) / static_cast<double>(saw.size()));
        phase += hz / f.Rate;
        saw[i] = static_cast<float>(0.4 * (2.0 * (phase - std::floor(phase)) - 1.0));
      }
      const Recording moved = Automate(saw, f, s, a);
      Automation held = a;
      held.To = a.From;
      const Recording still = Automate(saw, f, steady, held);
      const tSpan span{moved.Begin, std::min(moved.End + Frames(0.5, f.Rate), saw.size())};
      const std::vector<float> x = test::Channel(moved.Out, 0, span), y = test::Channel(still.Out, 0, span);
      const double minHz = a.Index == kBassFormants ? 40 : 150, maxHz = a.Index == kBassFormants ? 300 : 1200;
      const double share = test::AgreeingShare(test::WindowPitch(x, f.Rate, 0.046, minHz, maxHz),
                                               test::WindowPitch(y, f.Rate, 0.046, minHz, maxHz), 50.0);
      EXPECT_GE(share, 0.95) << CaseName(a, s, f) << ": windows at the still render's pitch";
      double dc = 0;
      const size_t window = Frames(0.046, f.Rate);
      for (size_t at = 0; at + window <= x.size(); at += window)
        dc = std::max(dc, test::DcShare(std::span<const float>(x).subspan(at, window)));
      EXPECT_LE(dc, 0.2) << CaseName(a, s, f) << ": the largest mean of a window against its RMS";
      const size_t settled = moved.End + Frames(kSettle - 0.4, f.Rate);
      const test::tClickVerdict v =
          test::JudgeSpans(moved.Out, f.Rate, {moved.Begin - Frames(0.5, f.Rate), moved.Begin}, {moved.Begin, settled},
                           {settled, saw.size()});
      EXPECT_TRUE(v.Passes()) << CaseName(a, s, f) << ": " << v.Describe() << v.Where(moved.Begin, f.Rate);
    }
}

// A split change on a steady tone: the outgoing section sounds until the
// incoming one has its pitch, so no 10 ms window of the half second after the
// change is more than 6 dB below both the levels before and after.
TEST(Automation, SplitChangesLeaveNoGap) {
  struct Case {
    const char* Name;
    float From, To;
  };
  const Case changes[] = {{"unison_to_bass", 0.0f, kBass}, {"unison_to_alto", 0.0f, kAlto}, {"bass_to_alto", kBass, kAlto},
                          {"alto_to_unison", kAlto, 0.0f}};
  const Format formats[] = {{44100, 64}, {96000, 512}, {44100, 1}};
  for (const Case& c : changes)
    for (const Format& f : formats) {
      const Automation a{c.Name, kSplit, c.From, c.To, {}};
      const Recording r = Automate(test::Sine(220.0, kStill + 1.5, f.Rate), f, kStep, a);
      // A steady ensemble's level moves from window to window (its voices
      // beat): each side's level is that of its quietest 10 ms window.
      const auto quietest = [&](tSpan span) {
        const std::vector<double> db = test::WindowLevelsDb(r.Out, f.Rate, span, 0.01);
        return *std::min_element(db.begin(), db.end());
      };
      const double before = quietest({r.Begin - Frames(0.5, f.Rate), r.Begin});
      const double after = quietest({r.Begin + Frames(1.0, f.Rate), r.Out.size() / 2});
      const double lowest = quietest({r.Begin, r.Begin + Frames(0.5, f.Rate)});
      EXPECT_GE(lowest, std::min(before, after) - 6.0)
          << c.Name << " at " << f.Rate << " Hz in blocks of " << f.Block << ": quietest before " << before
          << " dB, after " << after << " dB";
    }
}

}  // namespace
}  // namespace tw
