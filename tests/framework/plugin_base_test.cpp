/*
 * Exercises the effect base class without an audio host: decoding a packed format record, judging
 * it against masks, storing parameters and passing changes to an editor. Each test builds its own
 * TBareEffect, so masks, parameters and the dirty flag never carry over. The editor test connects
 * a TFakeForm and reads back what both test doubles recorded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/wave_format.h"
#include "test_support.h"

namespace tw {
namespace {

using test::TBareEffect;
using test::TFakeForm;
using test::WaveRecord;

TEST(WaveFormat, ReadsThePackedRecordByOffset) {
  const auto r = WaveRecord(3, 2, 96000, 32);
  const WaveFormat f = ParseWaveFormat(r.data());
  EXPECT_EQ(f.Code, sfFloat32);
  EXPECT_EQ(f.Channels, 2);
  EXPECT_EQ(f.SampleRate, 96000);
  EXPECT_EQ(ParseWaveFormat(WaveRecord(1, 65535, 7, 16).data()).Channels, 65535);  // zero-extended
  // The unsigned field lands in a signed 32-bit integer, so 0xFFFFFFFF reads as -1 rather than
  // being clamped or refused.
  EXPECT_EQ(ParseWaveFormat(WaveRecord(1, 2, 0xFFFFFFFFu, 16).data()).SampleRate, -1);  // stored as it comes
  EXPECT_EQ(ParseWaveFormat(nullptr).Code, sfOther);
}

TEST(PluginBase, AcceptsFormatsByMaskAndChannelCount) {
  struct Case {
    uint16_t Tag, Channels, Bits;
    uint32_t Rate;
    // One bit per channel count: 2 (1 << 1) admits mono, 4 (1 << 2) admits stereo.
    uint8_t ChannelMask;
    int32_t Expected;
  };
  const Case cases[] = {
      {3, 2, 24, 44100, 4, 0},   // float with 24 bits is no known format
      {1, 2, 16, 44100, 4, -1},  // stereo PCM on a stereo-only effect
      {1, 1, 16, 44100, 4, 0},   // mono refused by a stereo-only effect
      {1, 1, 16, 44100, 2, -1},  // ... and accepted by a bare base instance
      {3, 2, 32, 7, 4, -1},      // the rate plays no part
      {3, 2, 32, 44100, 4, -1},
      {3, 6, 32, 44100, 4 | 2, 0},  // neither one nor two channels
      {2, 2, 16, 44100, 4, 0},      // other tags give code 0, which the default mask refuses
  };
  for (const Case& c : cases) {
    TBareEffect e;
    // Replaces the default mono mask; the format mask stays at its default, so a refusal comes
    // from either the format or the channel count.
    e.SetChannelMask(c.ChannelMask);
    const auto r = WaveRecord(c.Tag, c.Channels, c.Rate, c.Bits);
    EXPECT_EQ(e.CheckInputFormat(r.data()), c.Expected) << c.Tag << "/" << c.Channels << "/" << c.Bits;
  }
}

TEST(PluginBase, StartsZeroedWithMonoFloatAndPcmMasks) {
  TBareEffect e;
  // Binary 110: bit 0, the code for unknown formats, is clear.
  EXPECT_EQ(e.GetFormatMask(), 6);
  EXPECT_EQ(e.GetChannelMask(), 2);
  EXPECT_EQ(e.GetSampleRate(), 0);
  EXPECT_EQ(e.GetParamsDirty(), 0);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(e.GetParameter(i), 0.0f);
}

TEST(PluginBase, SetInputFormatStoresWithoutJudging) {
  TBareEffect e;
  const auto r = WaveRecord(3, 5, 12345, 24);
  EXPECT_EQ(e.SetInputFormat(r.data()), 0);
  // Float with 24 bits is unknown, yet the call succeeds and keeps the 5 channels; refusing is
  // left to CheckInputFormat.
  EXPECT_EQ(e.GetSampleFormat(), sfOther);
  EXPECT_EQ(e.GetChannels(), 5);
  EXPECT_EQ(e.GetSampleRate(), 12345);
}

TEST(PluginBase, ParameterStoresMarkDirtyUntilTheHostClearsIt) {
  TBareEffect e;
  e.SetParameter(3, 0.25f);
  EXPECT_EQ(e.GetParameter(3), 0.25f);
  EXPECT_EQ(e.GetParamsDirty(), -1);
  EXPECT_TRUE(e.Pushed.empty());  // no editor, no push
  e.SetParamsDirty(0);
  EXPECT_EQ(e.GetParamsDirty(), 0);
  e.SetParamsDirty(5);
  // Any non-zero flag reads back as -1, so 5 is not preserved.
  EXPECT_EQ(e.GetParamsDirty(), -1);
  e.SetParamsDirty(0);
  // The other setter must mark dirty too, here on the last valid slot.
  e.SetParam(31, 1.0f);
  EXPECT_EQ(e.GetParamsDirty(), -1);
}

TEST(PluginBase, IndicesOutsideTheTableAreIgnored) {
  TBareEffect e;
  // Both nearest misses, -1 and 32, plus the integer extremes.
  const int32_t bad[] = {-1, 32, 1000, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
  for (int32_t index : bad) {
    e.SetParameter(index, 0.5f);
    EXPECT_EQ(e.GetParameter(index), 0.0f) << index;
    EXPECT_EQ(e.GetParam(index), 0.0) << index;
  }
  // A refused store must leave the flag clear as well as the table.
  EXPECT_EQ(e.GetParamsDirty(), 0);
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(e.GetParameter(i), 0.0f);
}

TEST(PluginBase, ConnectedEditorReceivesChangesAndRepaints) {
  TBareEffect e;
  EXPECT_EQ(e.FocusEditor(), 0);  // no editor: nothing to do
  TFakeForm form;
  e.ConnectEditor(&form);
  EXPECT_EQ(e.EditorConnectedCalls, 1);
  e.SetParameter(7, 0.1f);
  EXPECT_EQ(e.Pushed, std::vector<int32_t>{7});
  e.FocusEditor();
  // One repaint for each index below the fake's ControlCount of 3.
  EXPECT_EQ(form.Invalidated, (std::vector<int32_t>{0, 1, 2}));
  // Disconnecting raises no EditorConnected call, and the later change to parameter 8 is stored
  // without a push.
  e.ConnectEditor(nullptr);
  EXPECT_EQ(e.EditorConnectedCalls, 1);
  e.SetParameter(8, 0.1f);
  EXPECT_EQ(e.Pushed.size(), 1u);
}

}  // namespace
}  // namespace tw
