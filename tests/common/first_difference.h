#pragma once

// Where two renders part: the index of the first sample whose bits differ,
// or -1 when every sample of a is the same as b's (b at least as long).

#include <cstring>
#include <vector>

namespace tw::test {

inline long FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (i >= b.size() || std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
  return -1;
}

}  // namespace tw::test
