// A plain, copyable picture for comparing screens with the editor's
// pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"

namespace testx {

// A plain copy of a picture (colours with red in the low byte).
struct Pixels {
  int32_t Width = 0, Height = 0;
  std::vector<tw::TColor> Px;
  Pixels() = default;
  Pixels(int32_t w, int32_t h) : Width(w), Height(h), Px(static_cast<size_t>(w) * h, tw::clBlack) {}
  explicit Pixels(const tw::TBitmap& b) : Width(b.Width()), Height(b.Height()), Px(b.Pixels()) {}
  tw::TColor At(int32_t x, int32_t y) const { return Px[static_cast<size_t>(y) * Width + x]; }
  // Pixels that differ; -1 when the sizes do.
  friend int Differences(const Pixels& a, const Pixels& b) {
    if (a.Width != b.Width || a.Height != b.Height) return -1;
    int n = 0;
    for (size_t i = 0; i < a.Px.size(); ++i) n += a.Px[i] != b.Px[i];
    return n;
  }
  bool SaveToPNG(const std::string& path) const {
    tw::TBitmap b(Width, Height);
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) b.SetPixel(x, y, At(x, y));
    return b.SaveToPNG(path);
  }
};

}  // namespace testx
