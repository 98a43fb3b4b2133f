#include "platform/simd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace tw {
namespace {

// The wider paths are chosen by what the processor has, unless the
// environment forced the plain ones (the plain test stage does).
TEST(Simd, LevelsFollowTheProcessorUnlessThePlainPathsAreForced) {
  const char* choice = std::getenv("THRONGWELL_SIMD");
  const bool plain = choice != nullptr && std::strcmp(choice, "plain") == 0;
  EXPECT_EQ(simd::PlainForced(), plain);
#if defined(TW_SIMD_DISPATCH)
  EXPECT_EQ(simd::Avx(), !plain && __builtin_cpu_supports("avx"));
  EXPECT_EQ(simd::Avx2(), !plain && __builtin_cpu_supports("avx2"));
  EXPECT_EQ(simd::Avx512(), !plain && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"));
  // A wider level implies the narrower ones on every processor made.
  if (simd::Avx512()) {
    EXPECT_TRUE(simd::Avx2());
  }
  if (simd::Avx2()) {
    EXPECT_TRUE(simd::Avx());
  }
#else
  EXPECT_FALSE(simd::Avx() || simd::Avx2() || simd::Avx512());
#endif
}

}  // namespace
}  // namespace tw
