#pragma once

// Small synthetic pictures of the sizes the editor's assets have, so that
// the controls can be tested without them.
#include "platform/gui/stdctrls.h"

namespace tw::testing {

// An image control (not placed on the form, like the editor's hidden picture
// sources) holding a w x h bitmap of one colour. With a white border of
// `margin` pixels the bitmap has white (transparent) edges.
inline TImage* SolidImage(TComponent* owner, int32_t w, int32_t h, TColor colour, int32_t margin = 0,
                          bool transparent = false) {
  auto* image = new TImage(owner);
  image->SetBounds(0, 0, w, h);
  TBitmap b(w, h, clWhite);
  for (int32_t y = margin; y < h - margin; ++y)
    for (int32_t x = margin; x < w - margin; ++x) b.SetPixel(x, y, colour);
  image->SetPicture(b);
  image->SetTransparent(transparent);
  if (transparent) image->Picture().SetTransparentColor(clWhite);
  return image;
}

// A round-ish value dot: a w x w square with white (transparent) corners.
inline TImage* DotImage(TComponent* owner, int32_t w, TColor colour) {
  TImage* image = SolidImage(owner, w, w, colour);
  for (int32_t y : {0, w - 1})
    for (int32_t x : {0, w - 1}) image->Picture().SetPixel(x, y, clWhite);
  return image;
}

}  // namespace tw::testing
