#pragma once

#include <atomic>
#include <cstdint>

namespace tw {

// The screen the editor is shown on. Only its resolution matters to us; the
// native window layer sets it from the display, tests set it directly.
// Editors may be made on more than one thread (each window pumps its own on
// X11), so the value is an atomic.
class TScreen {
 public:
  int32_t PixelsPerInch() const noexcept { return pixelsPerInch_.load(std::memory_order_relaxed); }
  void SetPixelsPerInch(int32_t ppi) noexcept { pixelsPerInch_.store(ppi > 0 ? ppi : 96, std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> pixelsPerInch_{96};
};

// The one screen object of the process.
TScreen& Screen() noexcept;

}  // namespace tw
