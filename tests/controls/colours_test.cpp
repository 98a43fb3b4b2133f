/*
 * Pins down the arithmetic of BlendColour and AddNoise exactly, since other pictures are predicted
 * from it. Blends are compared with worked results, including wrapped and non-finite ones. Noise
 * is compared with a replay of the random generator, which must be seeded first and must end in
 * the same state.
 */
#include <gtest/gtest.h>

#include <limits>

#include "controls/colours.h"
#include "platform/random.h"

namespace tw {
namespace {

TEST(BlendColour, BlendsEachChannelWithTruncationAndWraps) {
  struct Case {
    TColor A, B;
    double Low, High, X;
    TColor Expected;
  };
  // In the last case green goes from 240 to 48: 0.3 * 192 = 57.6 is cut to 57 before it is
  // subtracted, which leaves 183 (0xB7).
  const Case cases[] = {
      {0x000000, 0xFFFFFF, 0, 1, 0.3, 0x4C4C4C},      // 76.5 truncates to 76
      {0x000064, 0x000000, 0, 1, 0.255, 0x00004B},    // 100 - 25.5 -> 100 - 25, toward zero
      {0x102030, 0x405060, 5, 5, 7, 0x102030},        // high = low: the first colour
      {0x0000C8, 0x000000, 0, 2, 1, 0x000064},        // fraction 1/2 of the range
      {0x000000, 0x0000C8, 0, 1, 2, 0x000090},        // 400 wraps to 144
      {0x00FF00, 0x000000, 0, 1, -1, 0x00FE00},       // 255 + 255 wraps to 254
      {0xF8F0F8, 0x303030, 0, 1, 0.3, 0xBCB7BC},      // the knob's dim tick colour
  };
  for (const Case& c : cases)
    EXPECT_EQ(BlendColour(c.A, c.B, c.Low, c.High, c.X), c.Expected) << std::hex << c.A << " " << c.B << " " << c.X;
}

TEST(BlendColour, NonFiniteFractionsDoNotFault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(BlendColour(0x123456, 0x654321, 0, 1, nan), 0x123456u);
  // A finite distance over an infinite range is a fraction of 0, hence the first colour.
  EXPECT_EQ(BlendColour(0x123456, 0x654321, 0, inf, 1), 0x123456u);
  BlendColour(0x123456, 0x654321, 0, 1, 1e300);  // any colour, but no fault
}

// The step the next draw below n will give.
int32_t NextDraw(uint32_t state, int32_t n) {
  // Takes the state by value, so it only looks ahead; the caller has to advance its own copy.
  return static_cast<int32_t>((static_cast<uint64_t>(NextRandomState(state)) * static_cast<uint64_t>(n)) >> 32);
}

TEST(AddNoise, MovesEachChannelByOneDrawAndKeepsItWithinRange) {
  const TColor colours[] = {0x000000, 0xFFFFFF, 0x01FE80, 0x7F0102, 0xFF00FF};
  for (uint32_t seed : {0u, 12345u, 0xDEADBEEFu})
    for (TColor colour : colours) {
      SetRandomState(seed);
      uint32_t s = seed;
      TColor expected = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int32_t c = static_cast<int32_t>((colour >> shift) & 0xFF);
        const int32_t d = NextDraw(s, 4) - 2;
        s = NextRandomState(s);
        ASSERT_GE(d, -2);
        ASSERT_LE(d, 1);
        // A channel that would leave 0 .. 255 keeps its old value and is not clamped: 1 with a
        // move of -2 stays 1, not 0. Its draw is used up all the same.
        expected |= static_cast<TColor>(c + d >= 0 && c + d <= 255 ? c + d : c) << shift;
      }
      EXPECT_EQ(AddNoise(colour, 4), expected) << std::hex << colour;
      EXPECT_EQ(RandomState(), s) << "three draws, one per channel";
    }
}

TEST(AddNoise, NoAmountLeavesTheColourButStillDrawsThree) {
  SetRandomState(99);
  EXPECT_EQ(AddNoise(0x123456, 0), 0x123456u);
  // Skipping the draws for an amount of 0 would shift the random sequence for whatever draws next.
  EXPECT_EQ(RandomState(), NextRandomState(NextRandomState(NextRandomState(99))));
}

}  // namespace
}  // namespace tw
