/*
 * Pins how tHostFrames reads and writes interleaved frames in the caller's own buffer, as floats
 * or, with the flag set, as 16-bit samples. Out writes straight into the vector, which the tests
 * then inspect.
 */
#include "effect/host_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tw {
namespace {

TEST(HostFrames, FloatFramesReadTheLeftChannelAndTakeNoNonFiniteSample) {
  std::vector<float> b = {0.5f, 9.0f, NAN, 9.0f, INFINITY, 9.0f, -0.25f, 9.0f};
  const tHostFrames host(b.data(), false, 2);
  EXPECT_EQ(host.In(0), 0.5f);
  EXPECT_EQ(host.In(1), 0.0f);
  EXPECT_EQ(host.In(2), 0.0f);
  EXPECT_EQ(host.In(3), -0.25f);
  host.Out(1, 0.1f, -0.2f);
  EXPECT_EQ(b[2], 0.1f);
  EXPECT_EQ(b[3], -0.2f);
}

TEST(HostFrames, FramesAreAsWideAsTheChannelsAndOnlyTheFirstTwoAreWritten) {
  struct Case {
    int32_t Channels;
    size_t Stride;
  };
  // A channel count of 0 or below is taken as stereo, hence the stride of 2.
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{6, 6}, Case{0, 2}, Case{-3, 2}}) {
    std::vector<float> b(3 * c.Stride, 7.0f);
    const tHostFrames host(b.data(), false, c.Channels);
    host.Out(2, 1.0f, 2.0f);
    for (size_t i = 0; i < b.size(); ++i) {
      // With 6 channels frame 2 starts at sample 12: 12 takes 1, 13 takes 2 and the rest keep 7.
      // Mono has no second sample to write.
      const float want = i == 2 * c.Stride ? 1.0f : (i == 2 * c.Stride + 1 && c.Stride > 1 ? 2.0f : 7.0f);
      EXPECT_EQ(b[i], want) << c.Channels << " channels, sample " << i;
    }
  }
}

TEST(HostFrames, SixteenBitOutputSaturatesAndNanGivesZero) {
  std::vector<int16_t> b = {1000, -1, -32768, 5};
  const tHostFrames host(b.data(), true, 2);
  // Samples come back unscaled, in 16-bit units.
  EXPECT_EQ(host.In(0), 1000.0f);
  EXPECT_EQ(host.In(1), -32768.0f);
  host.Out(0, 1e9f, -1e9f);
  EXPECT_EQ(b[0], 32767);
  EXPECT_EQ(b[1], -32768);
  host.Out(1, NAN, 12.4f);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(b[3], 12);
}

}  // namespace
}  // namespace tw
