#pragma once

#include <cstdint>

#include "platform/gui/bitmap.h"

namespace tw {

// How the picture is made: the screen resolution the editor takes its fonts
// from (never the display's, so that the same settings always give the same
// picture) and the scale it draws at.
struct TEditorPictureOptions {
  int32_t PixelsPerInch = 96;
  int32_t Scale = 1;
};

// Draws the editor of an effect whose parameters hold the given stored
// values (0..1, indices 0..20), as a host would see it once connected: a
// headless form, connected to a real effect instance, painted whole.
bool RenderEditorPicture(const float stored[21], TBitmap& out, const TEditorPictureOptions& options = {});

}  // namespace tw
