#pragma once

#include <cstdint>

namespace tw {

// The screen the editor is shown on. Only its resolution matters to us; the
// native window layer sets it from the display, tests set it directly.
class TScreen {
 public:
  int32_t PixelsPerInch() const noexcept { return pixelsPerInch_; }
  void SetPixelsPerInch(int32_t ppi) noexcept { pixelsPerInch_ = ppi > 0 ? ppi : 96; }

 private:
  int32_t pixelsPerInch_ = 96;
};

// The one screen object of the process (GUI thread only).
TScreen& Screen() noexcept;

}  // namespace tw
