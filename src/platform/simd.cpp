#include "platform/simd.h"

#include <cstdlib>
#include <cstring>

namespace tw::simd {
namespace {

struct tLevels {
  bool Plain = false, Avx = false, Avx2 = false, Avx512 = false;
};

tLevels Detect() noexcept {
  tLevels l;
  const char* choice = std::getenv("THRONGWELL_SIMD");
  l.Plain = choice != nullptr && std::strcmp(choice, "plain") == 0;
  const bool upToAvx2 = choice != nullptr && std::strcmp(choice, "avx2") == 0;
#if defined(TW_SIMD_DISPATCH)
  if (!l.Plain) {
    __builtin_cpu_init();  // this runs before main: the feature table may not be filled yet
    l.Avx = __builtin_cpu_supports("avx");
    l.Avx2 = __builtin_cpu_supports("avx2");
    l.Avx512 = !upToAvx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  }
#else
  (void)upToAvx2;
#endif
  return l;
}

// Read once as the library loads, so that a query on the audio thread is a
// plain load (a function-local static would guard its first use).
const tLevels g_levels = Detect();

}  // namespace

bool Avx() noexcept { return g_levels.Avx; }
bool Avx2() noexcept { return g_levels.Avx2; }
bool Avx512() noexcept { return g_levels.Avx512; }
bool PlainForced() noexcept { return g_levels.Plain; }

}  // namespace tw::simd
