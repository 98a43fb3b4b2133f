#pragma once

// Shared helpers of the picture tests: loading the built-in pictures, plain
// colour arithmetic and PNG artefacts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "editor/assets/editor_assets.h"
#include "platform/gui/bitmap.h"

#ifndef TW_ARTEFACT_DIR
#define TW_ARTEFACT_DIR "."
#endif

namespace tw::testing {

inline std::unique_ptr<TBitmap> Asset(const std::string& name) {
  auto b = std::make_unique<TBitmap>();
  EXPECT_TRUE(LoadEditorAsset(name, *b)) << name;
  return b;
}

inline int32_t Luma(TColor c) { return (RedOf(c) * 30 + GreenOf(c) * 59 + BlueOf(c) * 11) / 100; }

// Sum of the channel differences.
inline int32_t Distance(TColor a, TColor b) {
  return std::abs(RedOf(a) - RedOf(b)) + std::abs(GreenOf(a) - GreenOf(b)) + std::abs(BlueOf(a) - BlueOf(b));
}

// A picture enlarged pixel for pixel, to look at small details.
inline std::unique_ptr<TBitmap> Enlarged(const TBitmap& b, int32_t k) {
  auto out = std::make_unique<TBitmap>(b.Width() * k, b.Height() * k);
  for (int32_t y = 0; y < out->Height(); ++y)
    for (int32_t x = 0; x < out->Width(); ++x) out->SetPixel(x, y, b.Pixel(x / k, y / k));
  return out;
}

// Writes name.png and name_3x.png into the test's build folder.
inline void WriteArtefact(const TBitmap& b, const std::string& name) {
  const std::string base = std::string(TW_ARTEFACT_DIR) + "/" + name;
  EXPECT_TRUE(b.SaveToPNG(base + ".png")) << base;
  EXPECT_TRUE(Enlarged(b, 3)->SaveToPNG(base + "_3x.png")) << base;
}

}  // namespace tw::testing
