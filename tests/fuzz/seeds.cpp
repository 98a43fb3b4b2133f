// The boundary fuzzer's seed programs: short, realistic host sessions in the
// fuzzer's byte language, plus a few careless ones. make_seeds writes them out
// as the committed corpus; the regression suite plays every one of them.

#include <string>
#include <vector>

#include "boundary_ops.h"
#include "throngwell/parameters.h"

namespace tw::fuzz {
namespace {

using enum throngwell::ParameterIndex;

namespace f = tw::fuzz;

// Builds the common opening of a stereo session: one instance, a format that is checked and then
// set, a start, and a run of equal sine blocks. Tag 1 goes with 16 bits for PCM and tag 3 with 32
// bits for float, so the two always change together. The writer is returned unfinished, and
// callers append their own ending.
Writer Session(uint32_t rate, bool pcm, int16_t block, int blocks) {
  Writer w;
  w.Create().CheckFormat(0, pcm ? 1 : 3, 2, rate, pcm ? 16 : 32).SetFormat(0, pcm ? 1 : 3, 2, rate, pcm ? 16 : 32);
  w.Start(0);
  for (int b = 0; b < blocks; ++b) w.Sine(0, block, 30);
  return w;
}

}  // namespace

// Each name becomes a file name in the corpus directory, so names must be unique and valid as file
// names. Changing any program or name here makes the committed corpus stale until make_seeds is
// run again.
std::vector<std::pair<std::string, Writer>> SeedPrograms() {
  std::vector<std::pair<std::string, Writer>> s;

  s.emplace_back("default_48k_float", Session(48000, false, 256, 24).Listen(0).Sing(0, 30).Free(0));
  s.emplace_back("default_44k_pcm16", Session(44100, true, 512, 12).Stop(0).Free(0));

  {
    Writer w = Session(96000, false, 64, 4);
    w.Set(0, kClones, 1.0f).Set(0, kSplit, 1.0f).Set(0, kUnisonFormants, 0.8f);
    for (int b = 0; b < 40; ++b) w.Sine(0, 64, 20);
    s.emplace_back("bua_shifted_96k_64", w.Listen(0));
  }
  {
    Writer w = Session(44100, false, 512, 2);
    w.Set(0, kClones, 1.0f).Set(0, kVibratoRandom, 1.0f).Set(0, kDynamicsRandom, 1.0f);
    for (int b = 0; b < 16; ++b) w.Sine(0, 512, 45);
    s.emplace_back("random_modes_44k", w.Listen(0).Sing(0, 45));
  }
  {
    // Automation: every parameter swept while blocks run.
    Writer w = Session(48000, false, 256, 2);
    // Five steps give the values 0, 0.25, 0.5, 0.75 and 1, so both ends of the range are visited.
    for (int step = 0; step < 5; ++step) {
      for (int32_t i = 0; i <= 20; ++i) w.Set(0, i, static_cast<float>(step) / 4.0f);
      w.Sine(0, 256, static_cast<uint8_t>(10 * step)).Sine(0, 256, 12);
    }
    s.emplace_back("automation_sweep", w.Listen(0));
  }
  {
    Writer w = Session(48000, false, 128, 1);
    for (int32_t mode = 0; mode <= 5; ++mode) {
      // The split goes through 0, 0.2, 0.4, 0.6, 0.8 and 1. The section goes through 0, 0.25, 0.5
      // and 0.75 and then starts again, so modes 4 and 5 repeat the first two sections.
      w.Set(0, kSplit, mode / 5.0f).Set(0, kSection, (mode % 4) / 4.0f);
      for (int b = 0; b < 6; ++b) w.Sine(0, 128, 25);
    }
    s.emplace_back("split_modes_and_sections", w.Stop(0));
  }
  {
    // Rates from nothing to the most a record can say.
    Writer w;
    // The first block is played before any format has been set.
    w.Create().Start(0).Sine(0, 256, 10);
    // 2147483647 and 2147483648 lie on either side of the signed 32-bit limit, and 4294967295 is
    // the largest unsigned value.
    for (uint32_t rate : {0u, 1u, 7999u, 8000u, 22050u, 192000u, 384000u, 2147483647u, 2147483648u, 4294967295u}) {
      w.SetFormat(0, 3, 2, rate, 32).Sine(0, 300, 10).Noise(0, 100, rate);
    }
    // An ordinary rate comes last, so that the closing Listen and Sing run on a usable format.
    w.SetFormat(0, 3, 2, 48000, 32).Sine(0, 512, 10);
    s.emplace_back("rate_extremes", w.Listen(0).Sing(0, 35));
  }
  {
    // Wild values on every index, then back to legal ones and a stop.
    Writer w = Session(48000, false, 256, 2);
    const f::ValueKind kinds[] = {f::vkNaN, f::vkPlusInf, f::vkMinusInf, f::vkDenormal, f::vkHuge, f::vkNegative};
    // Every index takes two neighbouring kinds with no block between them, so the second replaces
    // the first before audio runs. Index -1 gets kinds 0 and 1, index 0 gets 2 and 3, index 1 gets
    // 4 and 5, and index 2 starts over. A start below -1 would make the array subscript negative.
    for (int32_t i = -1; i <= 32; ++i) {
      w.SetKind(0, i, kinds[(2 * i + 2) % 6]).SetKind(0, i, kinds[(2 * i + 3) % 6]);
      w.Sine(0, 64, 20);
    }
    for (int32_t i = 0; i <= 20; ++i) w.Set(0, i, 0.5f);
    w.Sine(0, 256, 20).Get(0, 3).Get(0, 40).Get(0, -1);
    s.emplace_back("wild_parameters", w.Listen(0).Sing(0, 40));
  }
  {
    // Formats a host should not send: mono, many channels, none, 8-bit, tag 0.
    Writer w;
    w.Create().Start(0);
    struct F {
      uint16_t Tag, Channels;
      uint32_t Rate;
      uint16_t Bits;
    };
    for (F fmt : {F{3, 1, 48000, 32}, F{3, 6, 48000, 32}, F{3, 0, 48000, 32}, F{1, 2, 44100, 8}, F{0, 2, 44100, 32},
                  F{1, 1, 16000, 16}, F{1, 8, 96000, 16}, F{0xFFFE, 2, 48000, 24}, F{3, 65535, 48000, 32}}) {
      // The set follows whatever the check answers, so a refused format is still pushed at the
      // instance and then played.
      w.CheckFormat(0, fmt.Tag, fmt.Channels, fmt.Rate, fmt.Bits).SetFormat(0, fmt.Tag, fmt.Channels, fmt.Rate, fmt.Bits);
      w.Sine(0, 200, 15).Special(0, 50);
    }
    w.SetFormat(0, 1, 2, 44100, 16).Sing(0, 20);
    s.emplace_back("odd_formats", w.Stop(0).Free(0));
  }
  {
    Writer w = Session(44100, false, 256, 1);
    // Block lengths are signed 16-bit numbers: zero, a negative one, and -32768, whose negation
    // does not fit in 16 bits.
    w.Special(0, 512).Sine(0, 512, 20).Silence(0, 0).Silence(0, -5).Noise(0, -32768, 1);
    // Written byte by byte to choose the fill pattern. The 8 is the size of the two 32-bit words
    // after it and must change with them. Read as floats, they are a quiet NaN and the smallest
    // denormal.
    w.U8(f::opTransform).U8(0).U16(300).U8(f::fillBytes).U16(8).U32(0x7FC00001u).U32(0x00000001u);
    w.U8(f::opTransform).U8(0).U16(100).U8(f::kFills);  // null buffer
    s.emplace_back("special_samples", w.Listen(0));
  }
  {
    Writer w;
    w.Identity(0, 0).Identity(3, 4).Identity(4, 0).Identity(5, -1).Identity(6, 127).Identity(1, 0).Identity(2, 0);
    for (uint8_t what = 0; what < 12; ++what) w.NullHandle(what);
    w.Create().Editor(0, 0).Editor(0, 1).Editor(0, 2).Set(0, kGain, 0.3f).Editor(0, 1).Editor(0, 3).Free(0);
    s.emplace_back("identity_editor_null", w);
  }
  {
    // Three instances at different rates, interleaved, freed out of order.
    Writer w;
    w.Create().Create().Create();
    w.SetFormat(0, 3, 2, 44100, 32).SetFormat(1, 1, 2, 48000, 16).SetFormat(2, 3, 2, 96000, 32);
    w.Start(0).Start(1).Start(2).Set(1, kSplit, 0.6f).Set(2, kClones, 0.2f).Set(0, kDryDelay, 1.0f);
    for (int b = 0; b < 8; ++b) w.Sine(0, 256, 20).Sine(1, 256, 25).Sine(2, 256, 30);
    w.Free(1).Sine(1, 256, 30).Set(0, kMix, 0.3f).Sine(0, 512, 3).Free(0).Create().Sine(1, 64, 1);
    s.emplace_back("three_instances", w.Listen(0).Free(1).Free(0));
  }
  {
    Writer w = Session(48000, false, 256, 2);
    w.Set(0, kTiming, 1.0f).Set(0, kVibratoDepth, 1.0f).Set(0, kVibratoRate, 0.0f).Set(0, kDynamicsDepth, 1.0f);
    w.Set(0, kDryDelay, 1.0f).Set(0, kMix, 0.5f).Set(0, kGain, 1.0f).Set(0, kSplit, 0.8f);
    // Thirty blocks of 256 make 7680 samples per channel, 160 ms at 48 kHz, which gives long
    // delays time to come round.
    for (int b = 0; b < 30; ++b) w.Sine(0, 256, 5);
    w.U8(f::opSetDirty).U8(0).U32(0).U8(f::opGetDirty).U8(0).U8(f::opSetDirty).U8(0).U32(5);
    s.emplace_back("longest_delays", w.Listen(0));
  }
  {
    // The quietest legal corners, in every split mode: a tone must still be
    // heard.
    Writer w;
    w.Create().SetFormat(0, 3, 2, 44100, 32).Start(0);
    w.Set(0, kGain, 0.0f).Set(0, 19, 0.0f).Set(0, 7, 0.0f).Set(0, 9, 0.0f).Set(0, kDynamicsDepth, 1.0f);
    w.Set(0, 11, 0.0f).Set(0, 12, 1.0f).Set(0, 16, 1.0f);
    for (int32_t mode = 0; mode <= 5; ++mode) {
      // Settings last from one round to the next, so the mix may drop to 0 only in the final
      // round; set earlier, it would hold for the remaining modes too.
      if (mode == 5) w.Set(0, kMix, 0.0f);
      w.Set(0, kSplit, mode / 5.0f).Set(0, kClones, mode % 2 ? 1.0f : 0.0f).Sing(0, 25);
    }
    s.emplace_back("quietest_settings", w);
  }
  return s;
}

}  // namespace tw::fuzz
