#pragma once

#include <cstdint>

namespace tw {

// The process-wide pseudo-random sequence that clone voices, the demon head
// and the editor's controls all draw from: a 32-bit linear congruential
// generator, state := state * 134775813 + 1 (mod 2^32), starting at 0 when the
// library loads. Every draw advances the one shared state; it is lock-free so
// that the audio thread may draw while the GUI thread does.

// An integer draw in 0..n-1: (new state * n) div 2^32. n <= 0 gives 0.
int32_t RandomInt(int32_t n) noexcept;

// A float draw in [0, 1): new state / 2^32.
double RandomFloat() noexcept;

// A draw taken ahead of its use: the new state, which IntOf and FloatOf turn
// into what RandomInt and RandomFloat would have given for it.
uint32_t RandomDraw() noexcept;
constexpr int32_t IntOf(uint32_t s, int32_t n) noexcept {
  return n <= 0 ? 0 : static_cast<int32_t>((static_cast<uint64_t>(s) * static_cast<uint64_t>(n)) >> 32);
}
constexpr double FloatOf(uint32_t s) noexcept { return static_cast<double>(s) / 4294967296.0; }

// Test support: the current state, and setting it to reproduce a sequence.
uint32_t RandomState() noexcept;
void SetRandomState(uint32_t state) noexcept;

// The state that follows s (pure; for tests that predict draws).
constexpr uint32_t NextRandomState(uint32_t s) noexcept { return s * 134775813u + 1u; }

}  // namespace tw
