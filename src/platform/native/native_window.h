#pragma once

#include <cstdint>
#include <memory>

namespace tw {

class TWinControl;

// What a native window shows and feeds: the editor form implements it. The
// window calls these on its GUI thread only.
class TNativeClient {
 public:
  virtual ~TNativeClient() = default;
  // The root whose Picture() the window shows and whose HandleMouseDown,
  // HandleMouseMove and HandleMouseUp receive the input (client pixels).
  virtual TWinControl& NativeRoot() = 0;
  // Runs what other threads queued for the form. Called after every wake-up
  // and after every input event.
  virtual void RunPendingJobs() = 0;
  // The window shows the root at this many pixels per pixel (1 or 2): the
  // root draws its picture at that scale, and the window is the root's size
  // times the scale. Called when the window is made and when its screen's
  // resolution changes, before the window sizes itself.
  virtual void SetNativeScale(int32_t /*scale*/) {}
  // How many milliseconds from now the client wants RunPendingJobs called
  // again although nothing happened (a read-out that ends a moment after
  // the pointer left), or a negative number for never. Asked after every
  // RunPendingJobs.
  virtual int32_t NextTimeoutMs() { return -1; }
};

// The drawing scale for a screen resolution: twice the pixels from 144 dots
// per inch (one and a half times the classic 96) up.
constexpr int32_t ScaleForPixelsPerInch(int32_t ppi) noexcept { return ppi >= 144 ? 2 : 1; }

// Divides a window coordinate by the scale, rounding down (a drag outside
// the window has negative coordinates).
constexpr int32_t Unscale(int32_t v, int32_t scale) noexcept {
  return scale <= 1 ? v : (v >= 0 ? v / scale : -((-v + scale - 1) / scale));
}

// A child window of the host's window that shows the client's picture and
// delivers its mouse input (mapped back to the root's logical pixels): a WS_CHILD HWND on Windows, an X11 child window
// (own display connection) on Linux. Thin by design: nothing above this
// class knows which one runs.
//
// After every event or wake-up the window runs the client's pending jobs,
// paints the root's invalid area (UpdateInvalid) and pushes the root's damage
// (TakeDamage) to the screen.
class TNativeWindow {
 public:
  virtual ~TNativeWindow() = default;

  // A child of `parent` (an HWND on Windows; an X11 Window id cast to a
  // pointer on Linux), sized to the root, hidden until SetVisible(true).
  // Null when parent is null or no window can be made (no display): the
  // client then stays headless.
  static std::unique_ptr<TNativeWindow> Create(TNativeClient& client, void* parent);

  // The HWND, or the X11 Window id cast to a pointer.
  virtual void* Handle() const noexcept = 0;
  // Any thread.
  virtual void SetVisible(bool visible) = 0;
  virtual void SetPosition(int32_t left, int32_t top) = 0;
  // Any thread, never waits: the GUI thread calls RunPendingJobs soon.
  virtual void Wake() noexcept = 0;
  // Whether the calling thread is this window's GUI thread.
  virtual bool OnGuiThread() const noexcept = 0;
};

// The screen's resolution in pixels per inch as the platform reports it
// (the screen's device context on Windows; Xft.dpi, else the screen's size,
// on X11), or 0 when there is no display.
int32_t NativeScreenPixelsPerInch() noexcept;

}  // namespace tw
