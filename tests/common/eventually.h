// Waiting for something another thread or process does, without timing
// assertions: a condition polled until it holds or a generous limit passes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testx {

// Waits (up to 20 s, so that a fault fails instead of hanging) for a
// condition; returns whether it came true.
inline bool Eventually(const std::function<bool()>& condition, int seconds = 20) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

}  // namespace testx
