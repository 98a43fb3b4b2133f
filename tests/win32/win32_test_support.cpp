/*
 * Gives window tests a way to drive a window by messages and then judge its pixels. Posted input
 * takes effect only once the thread's queue is pumped, so a test posts, pumps until its condition
 * holds, then captures. The three captures differ in which device context they take the pixels
 * from; all end in one routine that turns them into a TBitmap, ready for a pixel-by-pixel
 * comparison. The host window erases itself in a loud colour so that gaps show up in such
 * pictures.
 */
#include "win32/win32_test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace tw::test {

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool PumpUntil(const std::function<bool()>& done, int rounds) {
  // A deadline, not a count of rounds: a round takes longer on a busy
  // machine, and under Wine a picture check alone can take tens of
  // milliseconds. At least 20 s, so that a slow machine is not a fault.
  const auto limit = std::chrono::milliseconds(std::max(rounds * 10, 20000));
  // The default 1000 rounds give 10000 ms, which is raised to 20000; 3000 rounds give 30000.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Pump();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Wakes early for new messages, and after 10 ms at the latest, so a condition that changes
    // without any message is still polled.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  // One last pump and test, so that a condition met right at the deadline still counts.
  Pump();
  return done();
}

namespace {

// Copies an area of a device context into a bitmap, through a 32-bit
// top-down DIB section (B, G, R, 0 in memory).
void ReadDC(HDC source, int32_t x, int32_t y, int32_t width, int32_t height, TBitmap& out) {
  out.SetSize(width, height);
  // The picture stays white when the area is empty or there is no source.
  out.Fill(clWhite);
  if (width <= 0 || height <= 0 || source == nullptr) return;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory, so row yy below is also row yy of the
  // picture.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(source);
  HBITMAP dib = CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
  // GDI may batch the blit; it must be finished before the bits are read directly.
  GdiFlush();
  const auto* p = static_cast<const uint32_t*>(bits);
  for (int32_t yy = 0; yy < height; ++yy)
    for (int32_t xx = 0; xx < width; ++xx) {
      // Rows of 32-bit pixels need no padding, so the stride is exactly width.
      const uint32_t v = p[static_cast<size_t>(yy) * width + xx];
      out.SetPixel(xx, yy, RGBColour(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                     static_cast<uint8_t>(v)));
    }
  // A bitmap must not be deleted while selected into a device context, so the old one goes back
  // first.
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
}

}  // namespace

void ReadWindow(HWND hwnd, TBitmap& out) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  HDC dc = GetDC(hwnd);
  ReadDC(dc, 0, 0, rc.right, rc.bottom, out);
  ReleaseDC(hwnd, dc);
}

void ReadScreenOf(HWND hwnd, TBitmap& out) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  HDC dc = GetDC(nullptr);
  ReadDC(dc, origin.x, origin.y, rc.right, rc.bottom, out);
  ReleaseDC(nullptr, dc);
}

void PrintedWindow(HWND hwnd, TBitmap& out) {
  RECT rc;
  GetClientRect(hwnd, &rc);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  // Made from the screen's context, because a fresh memory context holds a monochrome bitmap and
  // would yield another.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
  HGDIOBJ old = SelectObject(memory, bitmap);
  PrintWindow(hwnd, memory, PW_CLIENTONLY);
  ReadDC(memory, 0, 0, rc.right, rc.bottom, out);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

void PostMouse(HWND hwnd, UINT message, WPARAM keys, int32_t x, int32_t y) {
  // The 16-bit casts keep a negative x from spilling its sign bits into y: (-1, 5) packs as
  // 0x0005FFFF.
  const LPARAM pos = static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                                         static_cast<uint16_t>(x));
  PostMessageW(hwnd, message, keys, pos);
}

int64_t CountDifferences(const TBitmap& a, const TBitmap& b, std::string* first) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) {
    if (first)
      *first = "sizes " + std::to_string(a.Width()) + "x" + std::to_string(a.Height()) + " and " +
               std::to_string(b.Width()) + "x" + std::to_string(b.Height());
    // Sizes 10x4 and 5x6 give 40, the larger area.
    return std::max<int64_t>(int64_t{a.Width()} * a.Height(), int64_t{b.Width()} * b.Height());
  }
  int64_t n = 0;
  for (int32_t y = 0; y < a.Height(); ++y)
    for (int32_t x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) {
        if (n == 0 && first) {
          char text[96];
          snprintf(text, sizeof(text), "at %d,%d: %06X against %06X", static_cast<int>(x), static_cast<int>(y),
                   static_cast<unsigned>(a.Pixel(x, y)), static_cast<unsigned>(b.Pixel(x, y)));
          *first = text;
        }
        ++n;
      }
  return n;
}

namespace {

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ERASEBKGND) {
    // A colour the editor never uses, so that a part left unpainted shows.
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
    DeleteObject(brush);
    return 1;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

const wchar_t* HostClass() {
  // The static initialiser runs once, so the class is registered once however many hosts are made.
  static const wchar_t* name = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = L"ThrongwellTestHost";
    RegisterClassExW(&wc);
    return L"ThrongwellTestHost";
  }();
  return name;
}

}  // namespace

HostWindow::HostWindow(int32_t width, int32_t height) {
  hwnd_ = CreateWindowExW(0, HostClass(), L"Throngwell test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                          width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  Pump();
}

HostWindow::~HostWindow() { Destroy(); }

void HostWindow::Destroy() {
  // The handle is cleared afterwards, so the destructor does nothing more to a window already
  // destroyed here.
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  hwnd_ = nullptr;
  Pump();
}

std::string ArtefactPath(const std::string& name) {
#ifdef TW_ARTEFACT_DIR
  return std::string(TW_ARTEFACT_DIR) + "/" + name;
#else
  return name;
#endif
}

}  // namespace tw::test
