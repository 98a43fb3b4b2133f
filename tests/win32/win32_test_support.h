#pragma once
// Helpers for tests that open real windows: pumping the thread's message
// queue, reading a window's pixels back from the display, posting mouse
// input, and a top-level window to act as the host's parent.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/gui/bitmap.h"

namespace tw::test {

// Dispatches everything queued for this thread.
void Pump();
// Pumps until done() holds, waiting for messages in between; false if it
// never did within rounds x 10 ms, and never less than 20 s (a hang guard,
// not a speed check).
bool PumpUntil(const std::function<bool()>& done, int rounds = 1000);

// The pixels of a window's client area as its device context holds them
// (BitBlt from the window's DC), or of the same area of the screen (the
// screen DC: what the display shows there).
void ReadWindow(HWND hwnd, TBitmap& out);
void ReadScreenOf(HWND hwnd, TBitmap& out);
// What PrintWindow makes of the window.
void PrintedWindow(HWND hwnd, TBitmap& out);

// Posts a mouse message to the window's queue, as the system would for the
// pointer at (x, y) in client coordinates.
void PostMouse(HWND hwnd, UINT message, WPARAM keys, int32_t x, int32_t y);

// The number of pixels where the two pictures differ (a size mismatch counts
// every pixel of the larger one), and the first difference as text.
int64_t CountDifferences(const TBitmap& a, const TBitmap& b, std::string* first = nullptr);

// A visible top-level window without decorations at the screen's top-left
// corner, standing in for the host's window.
class HostWindow {
 public:
  HostWindow(int32_t width, int32_t height);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  HWND Hwnd() const noexcept { return hwnd_; }
  // Destroys it ahead of time (the host closing its window first).
  void Destroy();

 private:
  HWND hwnd_ = nullptr;
};

// Where the tests keep their pictures (the build folder).
std::string ArtefactPath(const std::string& name);

}  // namespace tw::test
