#pragma once

// Hands a set of stored parameter values to an effect instance.
//
// Both hosts go through this one function, so that the same settings reach
// the effect as the same calls in the same order: each parameter whose value
// differs from the one last handed over is set, in index order. (Every real
// change reconfigures the clones, and in random modes the clones draw from a
// process-wide random sequence, so the order of calls is part of the sound.)

#include <cstring>

#include "parameters.h"
#include "throngwell/ddx.h"

namespace throngwell::host {

// A "last handed over" record that differs from every value, so that the
// first push sets all parameters.
inline StoredValues NothingPushed() {
  StoredValues v;
  v.fill(-1.0f);
  return v;
}

// Sets every parameter of values that differs (bit for bit) from pushed, and
// records it in pushed. Returns true when anything was set.
inline bool PushParameters(DDXHandle effect, const StoredValues& values, StoredValues& pushed) {
  bool any = false;
  for (int i = 0; i < kParameterCount; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (std::memcmp(&values[k], &pushed[k], sizeof(float)) == 0) continue;
    DelphiSetParameter(effect, i, values[k]);
    pushed[k] = values[k];
    any = true;
  }
  return any;
}

}  // namespace throngwell::host
