#pragma once

#include "platform/gui/bitmap.h"

namespace tw {

// Draws the editor of an effect whose parameters hold the given stored
// values (0..1, indices 0..20), as a host would see it once connected: a
// headless form, connected to a real effect instance, painted whole.
bool RenderEditorPicture(const float stored[21], TBitmap& out);

}  // namespace tw
