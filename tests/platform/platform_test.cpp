/*
 * Pins down exact results of the platform layer: the random generator, double-to-integer
 * conversion, GUID parsing and floating-point control. The random tests share one generator state,
 * so each seeds it before drawing. The floating-point tests work on the thread's real control
 * registers: some first set them as a host might, then call the library or open a scope, and check
 * what is left afterwards. Register checks are compiled per target, the x87 ones for 32-bit x86
 * alone.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "platform/fpu.h"
#include "platform/guid.h"
#include "platform/numeric.h"
#include "platform/random.h"

namespace tw {
namespace {

TEST(Random, FollowsTheLinearCongruentialSequence) {
  SetRandomState(0);
  // state 0 -> 1 -> 134775814: the first float draw is 1 / 2^32.
  EXPECT_DOUBLE_EQ(RandomFloat(), 1.0 / 4294967296.0);
  EXPECT_EQ(RandomState(), 1u);
  // (134775814 * 32) div 2^32 = 1.
  EXPECT_EQ(RandomInt(32), 1);
  EXPECT_EQ(RandomState(), 134775814u);
  // Wraps modulo 2^32.
  SetRandomState(0xFFFFFFFFu);
  // The 64-bit product keeps the expected value exact until the cast cuts it to 32 bits: 1 -
  // 134775813 modulo 2^32 is 4160191484.
  EXPECT_EQ(NextRandomState(0xFFFFFFFFu), static_cast<uint32_t>(0xFFFFFFFFull * 134775813ull + 1ull));
  RandomFloat();
  EXPECT_EQ(RandomState(), NextRandomState(0xFFFFFFFFu));
}

TEST(Random, IntegerDrawsStayBelowTheBound) {
  SetRandomState(12345);
  for (int i = 0; i < 10000; ++i) {
    const int32_t v = RandomInt(7);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 7);
  }
  EXPECT_EQ(RandomInt(0), 0);
  EXPECT_EQ(RandomInt(-3), 0);
}

TEST(Numeric, RoundsHalfToEvenAndNeverOverflows) {
  struct Case {
    double In;
    int32_t Rounded;
    int32_t Truncated;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 1.5 and 2.5 both round to 2, which rounding halves away from zero would not give. The lowest
  // value is spelled as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {0.5, 0, 0},   {1.5, 2, 1},   {2.5, 2, 2},     {-0.5, 0, 0},  {-1.5, -2, -1}, {15.5, 16, 15},
      {nan, 0, 0},   {inf, 2147483647, 2147483647},  {-inf, -2147483647 - 1, -2147483647 - 1},
      {1e30, 2147483647, 2147483647}, {-1e30, -2147483647 - 1, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundToInt(c.In), c.Rounded) << c.In;
    EXPECT_EQ(TruncToInt(c.In), c.Truncated) << c.In;
  }
  EXPECT_EQ(RoundClamped(40.0, 0, 31), 31);
  EXPECT_EQ(RoundClamped(-5.0, 0, 31), 0);
  // The range excludes 0, the plain NaN result, so this shows that NaN too ends up within the
  // limits.
  EXPECT_EQ(RoundClamped(nan, 1, 32), 1);
}

TEST(Guid, ConvertsBraceFormToTheSixteenByteLayout) {
  uint8_t g[16];
  ASSERT_TRUE(GuidFromString("{00112233-4455-6677-8899-AABBCCDDEEFF}", g));
  // The first three groups are stored low byte first (00112233 becomes 33 22 11 00); the last
  // eight bytes keep the order of the text.
  const uint8_t expected[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  EXPECT_EQ(std::memcmp(g, expected, 16), 0);
}

TEST(Guid, RefusesMalformedTextAndLeavesTheOutputAlone) {
  const char* bad[] = {"", "00112233-4455-6677-8899-AABBCCDDEEFF", "{00112233-4455-6677-8899-AABBCCDDEEF}",
                       "{0011223G-4455-6677-8899-AABBCCDDEEFF}", "{00112233-4455-6677-8899+AABBCCDDEEFF}"};
  for (const char* text : bad) {
    uint8_t g[16];
    // The last two texts but one and the last break only after some valid digits; the fill pattern
    // shows whether the first byte was written before the refusal.
    std::memset(g, 0x5A, 16);
    EXPECT_FALSE(GuidFromString(text, g)) << text;
    EXPECT_EQ(g[0], 0x5A) << text;
  }
  uint8_t g[16];
  EXPECT_FALSE(GuidFromString(nullptr, g));
}

TEST(FloatingPoint, MasksAllSixExceptionsAgainAfterAHostUnmaskedThem) {
#if defined(__SSE__) || defined(__x86_64__)
  _mm_setcsr(_mm_getcsr() & ~0x1F80u);  // a host that wants traps
  MaskFloatingPointExceptions();
  EXPECT_EQ(_mm_getcsr() & 0x1F80u, 0x1F80u);
#endif
#if defined(__i386__)
  // Leaves invalid, zero-divide and overflow unmasked; setting the six low bits gives 0x133F, so
  // precision and rounding control must survive.
  unsigned short cw = 0x1332;
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
  MaskFloatingPointExceptions();
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  EXPECT_EQ(cw & ~0x0040, 0x133F);  // bit 6 is reserved and reads back as set
#endif
  // Volatile operands make the divisions run on the processor instead of being folded by the
  // compiler.
  volatile float zero = 0.0f;
  volatile float one = 1.0f;
  EXPECT_TRUE(std::isinf(one / zero));
  EXPECT_TRUE(std::isnan(zero / zero));
}

TEST(FloatingPoint, AScopeLeavesNoRaisedFlagBehind) {
  {
    const FloatingPointScope fp;
    volatile float zero = 0.0f;
    volatile float nan = zero / zero;  // raises the invalid flag, masked
    (void)nan;
#if defined(__SSE__) || defined(__x86_64__)
    // Without a flag raised in here, the check after the scope would prove nothing.
    ASSERT_NE(_mm_getcsr() & 0x3Fu, 0u);
#endif
  }
#if defined(__SSE__) || defined(__x86_64__)
  EXPECT_EQ(_mm_getcsr() & 0x3Fu, 0u);
#endif
#if defined(__i386__)
  unsigned short status;
  __asm__ __volatile__("fnstsw %0" : "=m"(status));
  EXPECT_EQ(status & 0x3F, 0);
#endif
}

// A host may call with any rounding mode (and, in SSE, flush-to-zero) set:
// inside a scope the library rounds to nearest, ties to even, and the host
// gets its own mode back afterwards.
TEST(FloatingPoint, AScopeRoundsToNearestUnderEveryHostModeAndGivesItBack) {
  const struct {
    int Mode;
    const char* Name;
  } modes[] = {{FE_TONEAREST, "to nearest"}, {FE_DOWNWARD, "downward"}, {FE_UPWARD, "upward"},
               {FE_TOWARDZERO, "toward zero"}};
  for (const auto& m : modes) {
    ASSERT_EQ(std::fesetround(m.Mode), 0) << m.Name;
    {
      const FloatingPointScope fp;
      volatile double half = 2.5, minusHalf = -1.5, third = 1.0;
      EXPECT_EQ(std::nearbyint(half), 2.0) << m.Name;
      EXPECT_EQ(std::nearbyint(minusHalf), -2.0) << m.Name;
      // Catches a leftover downward mode, which passes both checks above (2 and -2) but would turn
      // 15.5 into 15 in a conversion that follows the mode.
      EXPECT_EQ(RoundToInt(15.5), 16) << m.Name;
      // 1/3 rounded to nearest in single precision, not truncated or pushed up.
      EXPECT_EQ(static_cast<float>(third / 3.0), 1.0f / 3.0f) << m.Name;
#if defined(__i386__)
      // Long double arithmetic runs on the x87 unit, whose rounding control is separate from the
      // SSE one.
      volatile long double x87Half = 2.5L;
      EXPECT_EQ(std::nearbyintl(x87Half), 2.0L) << m.Name;
#endif
    }
    EXPECT_EQ(std::fegetround(), m.Mode) << m.Name << ": the host's rounding was not given back";
  }
  std::fesetround(FE_TONEAREST);
}

#if defined(__SSE__) || defined(__x86_64__)
TEST(FloatingPoint, AScopeKeepsDenormalsWhenTheHostFlushesThem) {
  const unsigned host = _mm_getcsr();
  _mm_setcsr(host | 0x8040u);  // flush-to-zero and denormals-are-zero
  {
    const FloatingPointScope fp;
    volatile float tiny = 1e-39f;  // a denormal
    // About 5e-40, still representable as a denormal; either flush setting would make it zero.
    volatile float half = tiny * 0.5f;
    EXPECT_NE(half, 0.0f);
  }
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0x8040u);
  _mm_setcsr(host);
}
#endif

}  // namespace
}  // namespace tw
