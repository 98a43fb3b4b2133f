/*
 * Each draw advances one atomic state and returns the new value, raw or scaled.
 */
#include "platform/random.h"

#include <atomic>

namespace tw {
namespace {
std::atomic<uint32_t> g_state{0};

uint32_t Advance() noexcept {
  uint32_t old = g_state.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    // A failed exchange reloads old, so next must be recomputed on every pass.
    next = NextRandomState(old);
  } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return next;
}
}  // namespace

// From state 0 the first draw is 1, which gives 0 for any n.
int32_t RandomInt(int32_t n) noexcept { return IntOf(Advance(), n); }

double RandomFloat() noexcept { return FloatOf(Advance()); }

uint32_t RandomDraw() noexcept { return Advance(); }

uint32_t RandomState() noexcept { return g_state.load(std::memory_order_relaxed); }
void SetRandomState(uint32_t state) noexcept { g_state.store(state, std::memory_order_relaxed); }

}  // namespace tw
