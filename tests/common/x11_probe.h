// What tests of real X11 windows need: the pixels of a window, real pointer
// input through XTest, the window tree, and counts of this process's
// threads and open files (to see that nothing is left behind).
//
// Include after GoogleTest and the project's headers: Xlib's macros (None,
// Bool, Status...) clash with names there.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/eventually.h"
#include "common/pixels.h"

namespace testx {

// Part of a window's pixels (all of it by default).
inline Pixels Grab(Display* d, Window w, int32_t x = 0, int32_t y = 0, int32_t width = -1, int32_t height = -1) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return {};
  if (width < 0) width = a.width - x;
  if (height < 0) height = a.height - y;
  Pixels out(width, height);
  XImage* img = XGetImage(d, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!img) return {};
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<uint8_t>(mask ? ((pixel >> shift) & mask) * 255 / mask : 0);
  };
  for (int32_t j = 0; j < height; ++j)
    for (int32_t i = 0; i < width; ++i) {
      const unsigned long p = XGetPixel(img, i, j);
      out.Px[static_cast<size_t>(j) * width + i] =
          tw::RGBColour(channel(p, img->red_mask), channel(p, img->green_mask), channel(p, img->blue_mask));
    }
  XDestroyImage(img);
  return out;
}

// A mapped window standing in for a host's window: a child of `parent`
// (the root window by default).
inline Window HostWindow(Display* d, int x, int y, unsigned w, unsigned h, unsigned long background,
                         Window parent = 0) {
  const Window win = XCreateSimpleWindow(d, parent ? parent : DefaultRootWindow(d), x, y, w, h, 0, 0, background);
  XMapWindow(d, win);
  XSync(d, False);
  return win;
}

inline std::vector<Window> Children(Display* d, Window w) {
  Window root, parent, *children = nullptr;
  unsigned int n = 0;
  std::vector<Window> out;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) out.assign(children, children + n);
  if (children) XFree(children);
  return out;
}

inline int MapState(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return -1;
  return a.map_state;
}

// A point of a window on the root window.
inline tw::TPoint OnRoot(Display* d, Window w, int32_t x, int32_t y) {
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
  return {rx, ry};
}

// The real pointer, moved and pressed through XTest.
inline void FakeMove(Display* d, tw::TPoint p) {
  XTestFakeMotionEvent(d, DefaultScreen(d), p.X, p.Y, CurrentTime);
  XSync(d, False);
}
inline void FakeButton(Display* d, unsigned button, bool down) {
  XTestFakeButtonEvent(d, button, down ? True : False, CurrentTime);
  XSync(d, False);
}

inline int CountEntries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}
inline int Threads() { return CountEntries("/proc/self/task"); }
// The thread count to come back to. The first thread a process starts may
// bring helpers of the runtime with it (ThreadSanitizer starts its own
// background thread then), so one is started and joined before counting.
inline int BaselineThreads() {
  pid_t id = 0;
  std::thread([&] { id = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
  // A joined thread may still be listed for a moment (see ThreadsBackTo):
  // counted only once it has gone.
  const std::string entry = "/proc/self/task/" + std::to_string(id);
  Eventually([&] { return access(entry.c_str(), F_OK) != 0; });
  return Threads();
}
// Whether the thread count is back at `base`: a joined thread may still be
// listed for a moment while the kernel lets it go.
inline bool ThreadsBackTo(int base) {
  return Eventually([&] { return Threads() == base; });
}
inline int OpenFiles() { return CountEntries("/proc/self/fd"); }

}  // namespace testx
