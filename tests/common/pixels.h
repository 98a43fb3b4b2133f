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
  int32_t width = 0, height = 0;
  std::vector<tw::TColor> px;
  Pixels() = default;
  Pixels(int32_t w, int32_t h) : width(w), height(h), px(static_cast<size_t>(w) * h, tw::clBlack) {}
  explicit Pixels(const tw::TBitmap& b) : width(b.Width()), height(b.Height()), px(b.Pixels()) {}
  tw::TColor at(int32_t x, int32_t y) const { return px[static_cast<size_t>(y) * width + x]; }
  // Pixels that differ; -1 when the sizes do.
  friend int Differences(const Pixels& a, const Pixels& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int n = 0;
    for (size_t i = 0; i < a.px.size(); ++i) n += a.px[i] != b.px[i];
    return n;
  }
  bool SaveToPNG(const std::string& path) const {
    tw::TBitmap b(width, height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) b.SetPixel(x, y, at(x, y));
    return b.SaveToPNG(path);
  }
};

}  // namespace testx
