#pragma once

// What the LV2 UI does with X11 windows itself (apart from the UI's own
// code, so that Xlib's macros stay out of it).
#include <cstdint>

// Tells the library's editor window the whole scale to draw at, as the
// _THRONGWELL_SCALE property of the parent window that it is made in.
void SetParentScale(void* parent, int32_t scale);

// The size of a window (an X11 Window id cast to a pointer); false if it
// cannot be read.
bool WindowSize(void* window, int32_t& width, int32_t& height);
