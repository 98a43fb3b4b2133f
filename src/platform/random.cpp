#include "platform/random.h"

#include <atomic>

namespace tw {
namespace {
std::atomic<uint32_t> g_state{0};

uint32_t Advance() noexcept {
  uint32_t old = g_state.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = NextRandomState(old);
  } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return next;
}
}  // namespace

int32_t RandomInt(int32_t n) noexcept {
  uint32_t s = Advance();
  if (n <= 0) return 0;
  return static_cast<int32_t>((static_cast<uint64_t>(s) * static_cast<uint64_t>(n)) >> 32);
}

double RandomFloat() noexcept { return static_cast<double>(Advance()) / 4294967296.0; }

uint32_t RandomState() noexcept { return g_state.load(std::memory_order_relaxed); }
void SetRandomState(uint32_t state) noexcept { g_state.store(state, std::memory_order_relaxed); }

}  // namespace tw
