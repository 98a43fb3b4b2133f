// The Win32 backend of the native window layer: a WS_CHILD window of the
// host's window that shows the root's picture and feeds it the mouse.
//
// It lives on the thread that created it (the host's GUI thread, whose
// message loop pumps it). Work queued by other threads reaches that thread
// through a private posted message; posting never waits.
//
// The window class belongs to this module (the DLL when the editor runs in
// a host): it is registered once with the module's own instance handle, so
// that two copies of the library loaded side by side do not share a window
// procedure, and unregistered when the module unloads.
#if defined(_WIN32)

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <windowsx.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#if defined(__SSE__) || defined(_M_IX86_FP) || defined(_M_X64)
#include <xmmintrin.h>
#define TW_NATIVE_HAVE_SSE 1
#endif

#include "platform/fpu.h"
#include "platform/gui/controls.h"
#include "platform/native/native_window.h"

namespace tw {
namespace {

constexpr wchar_t kClassName[] = L"ThrongwellEditorWindow";
// Private to our own window class, so any value above WM_USER is ours.
constexpr UINT kWakeMessage = WM_USER + 0x101;
// Asks the window to destroy itself: what a destruction from a thread other
// than the window's own sends (DestroyWindow only works on the own thread).
constexpr UINT kDestroyMessage = WM_USER + 0x102;

// The floating-point state of the thread that calls into the window
// procedure belongs to the host: it is masked and set to round to nearest for
// our work (the form rounds knob values and marker positions), and handed
// back as it was, without the flags that our arithmetic raised.
class HostFloatingPointState {
 public:
  HostFloatingPointState() noexcept {
#if defined(__i386__)
    __asm__ __volatile__("fnstcw %0" : "=m"(x87_));
#endif
#if defined(TW_NATIVE_HAVE_SSE)
    mxcsr_ = _mm_getcsr();
#endif
    MaskFloatingPointExceptions();
    SetNearestRounding();
  }
  ~HostFloatingPointState() {
#if defined(__i386__)
    __asm__ __volatile__("fnclex");
    __asm__ __volatile__("fldcw %0" : : "m"(x87_));
#endif
#if defined(TW_NATIVE_HAVE_SSE)
    _mm_setcsr(mxcsr_);
#endif
  }
  HostFloatingPointState(const HostFloatingPointState&) = delete;
  HostFloatingPointState& operator=(const HostFloatingPointState&) = delete;

 private:
#if defined(__i386__)
  unsigned short x87_ = 0;
#endif
#if defined(TW_NATIVE_HAVE_SSE)
  unsigned int mxcsr_ = 0;
#endif
};

// The module (DLL or program) this code is linked into.
HINSTANCE OwnModule() noexcept {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModule), &module);
  return module;
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the window class on first use and unregisters it when the
// module unloads (static destruction runs at DLL detach). Windows of the
// class that are still alive then keep it registered; the host has to
// destroy its editors before it frees the library.
class WindowClass {
 public:
  ~WindowClass() {
    if (registered_) UnregisterClassW(kClassName, module_);
  }

  // The instance handle the class is registered with, or null on failure.
  HINSTANCE Acquire() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!registered_) {
      module_ = OwnModule();
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof(wc);
      wc.style = CS_DBLCLKS;  // the second press of a double click comes as WM_LBUTTONDBLCLK
      wc.lpfnWndProc = &WindowProc;
      wc.hInstance = module_;
      wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
      wc.hbrBackground = nullptr;  // the picture covers every pixel
      wc.lpszClassName = kClassName;
      registered_ = RegisterClassExW(&wc) != 0;
      if (!registered_) return nullptr;
    }
    return module_;
  }

 private:
  std::mutex mutex_;
  HINSTANCE module_ = nullptr;
  bool registered_ = false;
};

WindowClass& TheWindowClass() {
  static WindowClass windowClass;
  return windowClass;
}

// The resolution of the screen a window is on: the window's own where the
// system reports it per window (Windows 10 and later, for a host that is
// aware of each monitor's resolution), else the screen's.
int32_t WindowPixelsPerInch(HWND hwnd) noexcept {
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = [] {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    FARPROC p = user32 ? GetProcAddress(user32, "GetDpiForWindow") : nullptr;
    TGetDpiForWindow f = nullptr;
    static_assert(sizeof(f) == sizeof(p));
    std::memcpy(&f, &p, sizeof f);
    return f;
  }();
  if (getDpiForWindow != nullptr && hwnd != nullptr) {
    const UINT dpi = getDpiForWindow(hwnd);
    if (dpi > 0) return static_cast<int32_t>(dpi);
  }
  return NativeScreenPixelsPerInch();
}

// The timer of the client's own next moment.
constexpr UINT_PTR kClientTimer = 1;

// Sent to a child window when its monitor's resolution changed.
constexpr UINT kDpiChangedAfterParent = 0x02E3;

TShiftState ShiftFromKeys(WPARAM keys) noexcept {
  TShiftState s = 0;
  if (keys & MK_SHIFT) s |= ssShift;
  if (keys & MK_CONTROL) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  if (keys & MK_LBUTTON) s |= ssLeft;
  if (keys & MK_RBUTTON) s |= ssRight;
  if (keys & MK_MBUTTON) s |= ssMiddle;
  return s;
}

class TWin32Window final : public TNativeWindow {
 public:
  explicit TWin32Window(TNativeClient& client) : client_(client), thread_(GetCurrentThreadId()) {}

  ~TWin32Window() override {
    HWND hwnd = hwnd_;
    if (hwnd == nullptr) return;  // the parent took the window with it
    // From here on the window procedure must not reach this object.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    hwnd_ = nullptr;
    if (OnGuiThread())
      DestroyWindow(hwnd);
    else
      PostMessageW(hwnd, kDestroyMessage, 0, 0);
  }

  bool Open(HWND parent) {
    HINSTANCE module = TheWindowClass().Acquire();
    if (module == nullptr) return false;
    TWinControl& root = client_.NativeRoot();
    scale_ = ScaleForPixelsPerInch(WindowPixelsPerInch(parent));
    client_.SetNativeScale(scale_);
    width_ = root.Width() * scale_;
    height_ = root.Height() * scale_;
    // The picture may never have been painted whole (a form made headless
    // paints only what changes): the first paint draws all of it.
    root.InvalidateRect(root.ClientRect());
    hwnd_ = CreateWindowExW(0, kClassName, L"", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, width_,
                            height_, parent, nullptr, module, this);
    wakeTarget_ = hwnd_;
    return hwnd_ != nullptr;
  }

  void* Handle() const noexcept override { return hwnd_; }

  void SetVisible(bool visible) override {
    if (hwnd_ == nullptr) return;
    const int cmd = visible ? SW_SHOWNA : SW_HIDE;
    // ShowWindow on another thread's window waits for that thread.
    if (OnGuiThread())
      ShowWindow(hwnd_, cmd);
    else
      ShowWindowAsync(hwnd_, cmd);
  }

  void SetPosition(int32_t left, int32_t top) override {
    if (hwnd_ == nullptr) return;
    UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    if (!OnGuiThread()) flags |= SWP_ASYNCWINDOWPOS;
    SetWindowPos(hwnd_, nullptr, left, top, 0, 0, flags);
  }

  void Wake() noexcept override {
    // One wake-up in the queue is enough: it runs everything queued so far.
    if (wakePending_.exchange(true, std::memory_order_acq_rel)) return;
    if (wakeTarget_ == nullptr || !PostMessageW(wakeTarget_, kWakeMessage, 0, 0))
      wakePending_.store(false, std::memory_order_release);
  }

  bool OnGuiThread() const noexcept override { return GetCurrentThreadId() == thread_; }

  LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  void Detach() noexcept { hwnd_ = nullptr; }

 private:
  void MouseDown(TMouseButton button, WPARAM keys, LPARAM pos, TShiftState extra = 0);
  void MouseUp(TMouseButton button, WPARAM keys, LPARAM pos);
  void MouseMove(WPARAM keys, LPARAM pos);
  void MouseWheel(WPARAM wParam, LPARAM screenPos);
  void MouseLeave();
  void FollowScale();
  // Whatever the last event or job changed: run what is queued, paint the
  // invalid area and hand the damage to the window manager.
  void Refresh();
  void FollowRootSize();
  void Paint();
  void Blit(HDC dc, const RECT& area);

  static uint32_t ButtonBit(TMouseButton b) noexcept { return 1u << static_cast<unsigned>(b); }

  TNativeClient& client_;
  const DWORD thread_;
  HWND hwnd_ = nullptr;  // GUI thread; null once the window is gone
  // The handle other threads post to: set once, before the window is handed
  // out. A message posted to a destroyed window is dropped by the system.
  HWND wakeTarget_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint32_t buttons_ = 0;  // buttons pressed in this window and not yet released
  int32_t lastX_ = 0, lastY_ = 0;  // in the root's pixels
  int32_t scale_ = 1;
  int32_t wheelRest_ = 0;  // wheel travel short of a notch, in WHEEL_DELTA units
  bool trackingLeave_ = false;
  std::atomic<bool> wakePending_{false};
  std::vector<uint32_t> scratch_;  // one blit's pixels in the DIB's order
};

void TWin32Window::Refresh() {
  client_.RunPendingJobs();
  if (hwnd_ == nullptr) return;
  // The client's next moment of its own (a read-out that lingers) comes as
  // a timer message.
  const int32_t timeout = client_.NextTimeoutMs();
  if (timeout >= 0) SetTimer(hwnd_, kClientTimer, static_cast<UINT>(timeout > 0 ? timeout : 1), nullptr);
  TWinControl& root = client_.NativeRoot();
  FollowRootSize();
  root.UpdateInvalid();
  const TRect d = root.TakeDamage();
  if (d.Empty()) return;
  const RECT r{d.Left * scale_, d.Top * scale_, d.Right * scale_, d.Bottom * scale_};
  InvalidateRect(hwnd_, &r, FALSE);
}

void TWin32Window::FollowRootSize() {
  TWinControl& root = client_.NativeRoot();
  if (root.Width() * scale_ == width_ && root.Height() * scale_ == height_) return;
  width_ = root.Width() * scale_;
  height_ = root.Height() * scale_;
  SetWindowPos(hwnd_, nullptr, 0, 0, width_, height_, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWin32Window::FollowScale() {
  const int32_t scale = ScaleForPixelsPerInch(WindowPixelsPerInch(hwnd_));
  if (scale == scale_) return;
  scale_ = scale;
  client_.SetNativeScale(scale_);
  Refresh();
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void TWin32Window::MouseDown(TMouseButton button, WPARAM keys, LPARAM pos, TShiftState extra) {
  lastX_ = Unscale(GET_X_LPARAM(pos), scale_);
  lastY_ = Unscale(GET_Y_LPARAM(pos), scale_);
  if (buttons_ == 0) SetCapture(hwnd_);
  buttons_ |= ButtonBit(button);
  client_.NativeRoot().HandleMouseDown(button, ShiftFromKeys(keys) | extra, lastX_, lastY_);
  Refresh();
}

void TWin32Window::MouseWheel(WPARAM wParam, LPARAM screenPos) {
  POINT p{GET_X_LPARAM(screenPos), GET_Y_LPARAM(screenPos)};
  ScreenToClient(hwnd_, &p);
  // Fine-grained wheels send parts of a notch: they add up.
  wheelRest_ += GET_WHEEL_DELTA_WPARAM(wParam);
  const int32_t notches = wheelRest_ / WHEEL_DELTA;
  wheelRest_ -= notches * WHEEL_DELTA;
  if (notches == 0) return;
  client_.NativeRoot().HandleMouseWheel(ShiftFromKeys(GET_KEYSTATE_WPARAM(wParam)), notches, Unscale(p.x, scale_),
                                        Unscale(p.y, scale_));
  Refresh();
}

void TWin32Window::MouseLeave() {
  trackingLeave_ = false;
  client_.NativeRoot().HandleMouseLeave();
  Refresh();
}

void TWin32Window::MouseUp(TMouseButton button, WPARAM keys, LPARAM pos) {
  lastX_ = Unscale(GET_X_LPARAM(pos), scale_);
  lastY_ = Unscale(GET_Y_LPARAM(pos), scale_);
  buttons_ &= ~ButtonBit(button);
  // Released before the event is delivered, so that losing the capture does
  // not report this button a second time.
  if (buttons_ == 0 && GetCapture() == hwnd_) ReleaseCapture();
  client_.NativeRoot().HandleMouseUp(button, ShiftFromKeys(keys), lastX_, lastY_);
  Refresh();
}

void TWin32Window::MouseMove(WPARAM keys, LPARAM pos) {
  lastX_ = Unscale(GET_X_LPARAM(pos), scale_);
  lastY_ = Unscale(GET_Y_LPARAM(pos), scale_);
  if (!trackingLeave_) {
    // Asks for WM_MOUSELEAVE, so that the read-out knows the pointer went.
    TRACKMOUSEEVENT t{};
    t.cbSize = sizeof t;
    t.dwFlags = TME_LEAVE;
    t.hwndTrack = hwnd_;
    trackingLeave_ = TrackMouseEvent(&t) != FALSE;
  }
  client_.NativeRoot().HandleMouseMove(ShiftFromKeys(keys), lastX_, lastY_);
  Refresh();
}

void TWin32Window::Blit(HDC dc, const RECT& area) {
  TWinControl& root = client_.NativeRoot();
  const TBitmap& picture = root.Picture();
  const TRect r = TRect{area.left, area.top, area.right, area.bottom}.Intersect(
      TRect{0, 0, picture.Width(), picture.Height()});
  if (r.Empty()) return;
  const int32_t w = r.Width(), h = r.Height();
  scratch_.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  // TColor keeps red in the low byte; a 32-bit DIB pixel is B, G, R, 0 in
  // memory, that is red in the third byte.
  const std::vector<TColor>& px = picture.Pixels();
  for (int32_t y = 0; y < h; ++y) {
    const TColor* src = px.data() + static_cast<size_t>(r.Top + y) * picture.Width() + r.Left;
    uint32_t* dst = scratch_.data() + static_cast<size_t>(y) * w;
    for (int32_t x = 0; x < w; ++x) {
      const TColor c = src[x];
      dst[x] = ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
    }
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, r.Left, r.Top, static_cast<DWORD>(w), static_cast<DWORD>(h), 0, 0, 0,
                    static_cast<UINT>(h), scratch_.data(), &bi, DIB_RGB_COLORS);
}

void TWin32Window::Paint() {
  // Bring the picture up to date first; what that repaints joins the
  // update region, so this one paint shows it.
  client_.RunPendingJobs();
  if (hwnd_ == nullptr) return;
  TWinControl& root = client_.NativeRoot();
  FollowRootSize();
  root.UpdateInvalid();
  const TRect d = root.TakeDamage();
  if (!d.Empty()) {
    const RECT r{d.Left * scale_, d.Top * scale_, d.Right * scale_, d.Bottom * scale_};
    InvalidateRect(hwnd_, &r, FALSE);
  }
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  if (dc != nullptr) Blit(dc, ps.rcPaint);
  EndPaint(hwnd_, &ps);
}

LRESULT TWin32Window::Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything; erasing first would flicker
    case WM_PAINT:
      Paint();
      return 0;
    case WM_PRINTCLIENT: {
      // PrintWindow and friends: the whole picture, brought up to date.
      Refresh();
      RECT all{0, 0, width_, height_};
      Blit(reinterpret_cast<HDC>(wParam), all);
      return 0;
    }
    case WM_LBUTTONDOWN:
      MouseDown(TMouseButton::mbLeft, wParam, lParam);
      return 0;
    case WM_LBUTTONDBLCLK:
      MouseDown(TMouseButton::mbLeft, wParam, lParam, ssDouble);
      return 0;
    case WM_RBUTTONDBLCLK:
      MouseDown(TMouseButton::mbRight, wParam, lParam);
      return 0;
    case WM_MBUTTONDBLCLK:
      MouseDown(TMouseButton::mbMiddle, wParam, lParam);
      return 0;
    case WM_MOUSEWHEEL:
      MouseWheel(wParam, lParam);
      return 0;
    case WM_MOUSELEAVE:
      MouseLeave();
      return 0;
    case WM_TIMER:
      if (wParam != kClientTimer) return DefWindowProcW(hwnd, message, wParam, lParam);
      KillTimer(hwnd, kClientTimer);
      Refresh();
      return 0;
    case kDpiChangedAfterParent:
      FollowScale();
      return 0;
    case WM_RBUTTONDOWN:
      MouseDown(TMouseButton::mbRight, wParam, lParam);
      return 0;
    case WM_MBUTTONDOWN:
      MouseDown(TMouseButton::mbMiddle, wParam, lParam);
      return 0;
    case WM_LBUTTONUP:
      MouseUp(TMouseButton::mbLeft, wParam, lParam);
      return 0;
    case WM_RBUTTONUP:
      MouseUp(TMouseButton::mbRight, wParam, lParam);
      return 0;
    case WM_MBUTTONUP:
      MouseUp(TMouseButton::mbMiddle, wParam, lParam);
      return 0;
    case WM_MOUSEMOVE:
      MouseMove(wParam, lParam);
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the mouse in the middle of a drag: the buttons
      // still held here are released where the pointer was last seen, so
      // that no control stays captured.
      if (reinterpret_cast<HWND>(lParam) != hwnd && buttons_ != 0) {
        const TMouseButton order[] = {TMouseButton::mbLeft, TMouseButton::mbRight, TMouseButton::mbMiddle};
        for (TMouseButton b : order) {
          if ((buttons_ & ButtonBit(b)) == 0) continue;
          buttons_ &= ~ButtonBit(b);
          client_.NativeRoot().HandleMouseUp(b, 0, lastX_, lastY_);
        }
        Refresh();
      }
      return 0;
    default:
      if (message == kWakeMessage) {
        // A read-modify-write, not a store: it reads the newest value of the
        // flag, so when a poster found it still set (and posted nothing),
        // this acquires what that poster queued before it, and the refresh
        // below sees the job. A plain store followed by the queue's read
        // could be reordered, and the job would wait for the next wake-up.
        wakePending_.exchange(false, std::memory_order_acq_rel);
        Refresh();
        return 0;
      }
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const HostFloatingPointState fp;
  if (message == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  auto* window = reinterpret_cast<TWin32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window == nullptr) {
    // Orphaned by a destruction from another thread.
    if (message == kDestroyMessage) {
      DestroyWindow(hwnd);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    // Destroyed with its parent before its owner let it go.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    window->Detach();
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  // No C++ exception may unwind through the system's message dispatch.
  try {
    return window->Dispatch(hwnd, message, wParam, lParam);
  } catch (...) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace

std::unique_ptr<TNativeWindow> TNativeWindow::Create(TNativeClient& client, void* parent) {
  if (parent == nullptr || !IsWindow(static_cast<HWND>(parent))) return nullptr;
  const HostFloatingPointState fp;
  auto window = std::make_unique<TWin32Window>(client);
  if (!window->Open(static_cast<HWND>(parent))) return nullptr;
  return window;
}

int32_t NativeScreenPixelsPerInch() noexcept {
  HDC dc = GetDC(nullptr);
  if (dc == nullptr) return 0;
  const int ppi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  return ppi > 0 ? ppi : 0;
}

}  // namespace tw

#endif  // _WIN32
