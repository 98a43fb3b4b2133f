// The tests' own random numbers: noise, jitter and automation lanes that are
// the same on every run and every machine.
#pragma once

#include <cstdint>

namespace testx {

// A 32-bit linear congruential sequence (the constants of Numerical
// Recipes). It is kept apart from the effect's process-wide sequence on
// purpose: a test that draws its input from here never moves the random take
// of the voices it is testing.
class tTestRandom {
 public:
  explicit tTestRandom(uint32_t seed) noexcept : state_(seed) {}

  // The next 32-bit state.
  uint32_t Next() noexcept {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  // [0, 1) from the top 24 bits, exact in a float.
  float Unit() noexcept { return static_cast<float>(Next() >> 8) / 16777216.0f; }
  // [-1, 1) from all 32 bits, exact in a double.
  double Signed() noexcept { return static_cast<double>(Next()) / 2147483648.0 - 1.0; }

 private:
  uint32_t state_;
};

}  // namespace testx
