#pragma once

// The effect tests' plain input: a 200 Hz sawtooth at 0.4 whose level swells
// by a quarter three times a second, in the left channel of interleaved
// stereo frames (the right one left as it is).

#include <cmath>
#include <vector>

namespace tw::test {

inline void FillSwellingSaw(std::vector<float>& stereo, double rate) {
  for (size_t i = 0; i < stereo.size() / 2; ++i) {
    const double t = static_cast<double>(i);
    stereo[2 * i] = 0.4f * static_cast<float>((std::fmod(200.0 * t / rate, 1.0) * 2 - 1) *
                                              (0.75 + 0.25 * std::sin(2 * M_PI * 3.0 * t / rate)));
  }
}

}  // namespace tw::test
