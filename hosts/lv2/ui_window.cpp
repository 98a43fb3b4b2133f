// The LV2 UI's own X11 calls, each on a short connection of its own.
#include "ui_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// Tells the library's window the scale through the parent window, and
// reads the size of the window it made.
void SetParentScale(void* parent, int32_t scale) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  const Atom property = XInternAtom(d, "_THRONGWELL_SCALE", False);
  const long value = scale;
  XChangeProperty(d, static_cast<Window>(reinterpret_cast<uintptr_t>(parent)), property, XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
  XSync(d, False);
  XCloseDisplay(d);
}

bool WindowSize(void* window, int32_t& width, int32_t& height) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  Window root;
  int x, y;
  unsigned w = 0, h = 0, border, depth;
  const bool ok = XGetGeometry(d, static_cast<Window>(reinterpret_cast<uintptr_t>(window)), &root, &x, &y, &w, &h,
                               &border, &depth) != 0;
  XCloseDisplay(d);
  if (!ok) return false;
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}
