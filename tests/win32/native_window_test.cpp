// The Win32 native window under a small form of its own: real windows under
// Wine's X11 driver on a virtual display, real posted mouse messages, and the
// window's pixels read back from the display and compared with the form's
// picture.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

#include "platform/gui/controls.h"
#include "platform/native/native_window.h"
#include "win32/win32_test_support.h"

namespace tw {
namespace {

using test::CountDifferences;
using test::HostWindow;
using test::PostMouse;
using test::Pump;
using test::PumpUntil;
using test::ReadScreenOf;
using test::ReadWindow;

unsigned short X87ControlWord() {
  unsigned short cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
void SetX87ControlWord(unsigned short cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }

// A coloured rectangle that records the input it gets, takes a new colour
// for every press and draws a dot where a left-button drag goes.
class Swatch : public TGraphicControl {
 public:
  Swatch(TComponent* owner, TColor colour) : TGraphicControl(owner), colour_(colour) {}

  std::vector<std::string> Log;
  unsigned MxcsrInHandler = 0;
  unsigned short X87InHandler = 0;

  void SetColour(TColor c) {
    colour_ = c;
    Invalidate();
  }
  TColor Colour() const { return colour_; }

  void MouseDown(TMouseButton b, TShiftState s, int32_t x, int32_t y) override {
    MxcsrInHandler = _mm_getcsr();
    X87InHandler = X87ControlWord();
    Log.push_back(Entry("down", static_cast<int>(b), s, x, y));
    static const TColor kNext[] = {RGBColour(240, 120, 10), RGBColour(10, 160, 90), RGBColour(90, 20, 200)};
    SetColour(kNext[static_cast<int>(b)]);
    if (b == TMouseButton::mbLeft) dragging_ = true;
  }
  void MouseMove(TShiftState s, int32_t x, int32_t y) override {
    Log.push_back(Entry("move", -1, s, x, y));
    if (dragging_) {
      dot_ = {x, y};
      hasDot_ = true;
      Invalidate();
    }
  }
  void MouseUp(TMouseButton b, TShiftState s, int32_t x, int32_t y) override {
    Log.push_back(Entry("up", static_cast<int>(b), s, x, y));
    if (b == TMouseButton::mbLeft) dragging_ = false;
  }
  bool MouseWheel(TShiftState s, int32_t notches, int32_t x, int32_t y) override {
    char text[64];
    snprintf(text, sizeof(text), "wheel%d@%d,%d s%u", static_cast<int>(notches), static_cast<int>(x),
             static_cast<int>(y), static_cast<unsigned>(s));
    Log.push_back(text);
    return true;
  }

 protected:
  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush.Color = colour_;
    c.FillRect(ClientRect());
    if (hasDot_) {
      c.Brush.Color = RGBColour(10, 10, 10);
      c.FillRect({dot_.X - 2, dot_.Y - 2, dot_.X + 3, dot_.Y + 3});
    }
  }

 private:
  static std::string Entry(const char* what, int button, TShiftState s, int32_t x, int32_t y) {
    char text[64];
    if (button >= 0)
      snprintf(text, sizeof(text), "%s%d@%d,%d s%u", what, button, static_cast<int>(x), static_cast<int>(y),
               static_cast<unsigned>(s));
    else
      snprintf(text, sizeof(text), "%s@%d,%d s%u", what, static_cast<int>(x), static_cast<int>(y),
               static_cast<unsigned>(s));
    return text;
  }

  TColor colour_;
  TPoint dot_;
  bool hasDot_ = false;
  bool dragging_ = false;
};

// A form with three swatches that takes jobs from any thread, as the editor
// form does.
class TestForm : public TForm, public TNativeClient {
 public:
  TestForm() : TForm(nullptr) {
    SetBounds(0, 0, 240, 140);
    SetColor(RGBColour(32, 48, 64));
    A = Add(10, 10, 100, 60, RGBColour(200, 30, 60));
    B = Add(130, 10, 100, 60, RGBColour(20, 90, 220));
    C = Add(10, 80, 220, 50, RGBColour(250, 200, 10));
  }

  Swatch* A;
  Swatch* B;
  Swatch* C;
  std::atomic<int> Runs{0};

  void Queue(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }

  TWinControl& NativeRoot() override { return *this; }
  void RunPendingJobs() override {
    ++Runs;
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs.swap(jobs_);
    }
    for (auto& j : jobs) j();
  }

 private:
  Swatch* Add(int32_t l, int32_t t, int32_t w, int32_t h, TColor colour) {
    auto* s = new Swatch(this, colour);
    s->SetBounds(l, t, w, h);
    s->SetParent(this);
    return s;
  }

  std::mutex mutex_;
  std::vector<std::function<void()>> jobs_;
};

std::string ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  std::string out;
  for (const wchar_t* p = name; *p; ++p) out += static_cast<char>(*p);
  return out;
}

struct Win32Window : ::testing::Test {
  HostWindow Host{300, 200};
  TestForm Form;
  std::unique_ptr<TNativeWindow> Window;
  HWND Child = nullptr;

  void SetUp() override {
    ASSERT_NE(Host.Hwnd(), nullptr);
    Window = TNativeWindow::Create(Form, Host.Hwnd());
    ASSERT_NE(Window, nullptr);
    Child = static_cast<HWND>(Window->Handle());
    Window->SetVisible(true);
    ShowsPicture("after showing");
  }
  void TearDown() override {
    Window.reset();
    Pump();
  }

  // The window on the display equals the form's picture, pixel for pixel,
  // both in its own device context and on the screen.
  void ShowsPicture(const std::string& when) {
    std::string first;
    TBitmap own, screen;
    const bool same = PumpUntil([&] {
      ReadWindow(Child, own);
      ReadScreenOf(Child, screen);
      return CountDifferences(own, Form.Picture(), &first) == 0 &&
             CountDifferences(screen, Form.Picture(), &first) == 0;
    }, 300);
    EXPECT_TRUE(same) << when << ": window differs from the picture, first " << first << " ("
                      << CountDifferences(screen, Form.Picture()) << " pixels on screen)";
  }

  TColor ScreenPixel(int32_t x, int32_t y) {
    TBitmap screen;
    ReadScreenOf(Child, screen);
    return screen.Pixel(x, y);
  }
};

TEST_F(Win32Window, IsAChildOfTheHostsWindowSizedToTheForm) {
  EXPECT_EQ(TNativeWindow::Create(Form, nullptr), nullptr);

  EXPECT_EQ(GetParent(Child), Host.Hwnd());
  EXPECT_NE(GetWindowLongW(Child, GWL_STYLE) & WS_CHILD, 0);
  EXPECT_EQ(ClassOf(Child), "ThrongwellEditorWindow");
  // The class belongs to the module the window code is linked into (this
  // program here; the DLL in a host).
  EXPECT_EQ(reinterpret_cast<HMODULE>(GetClassLongPtrW(Child, GCLP_HMODULE)), GetModuleHandleW(nullptr));
  RECT rc;
  GetClientRect(Child, &rc);
  EXPECT_EQ(rc.right, Form.Width());
  EXPECT_EQ(rc.bottom, Form.Height());
  EXPECT_TRUE(Window->OnGuiThread());

  // Hidden until shown; the host's window shows its own colour there then.
  Window->SetVisible(false);
  Pump();
  EXPECT_FALSE(IsWindowVisible(Child));
  Window->SetVisible(true);
  Pump();
  EXPECT_TRUE(IsWindowVisible(Child));

  Window->SetPosition(30, 20);
  Pump();
  RECT wr, hr;
  GetWindowRect(Child, &wr);
  GetWindowRect(Host.Hwnd(), &hr);
  EXPECT_EQ(wr.left - hr.left, 30);
  EXPECT_EQ(wr.top - hr.top, 20);
  ShowsPicture("after moving");

  // The window follows the form's size.
  Form.SetClientSize(260, 150);
  Window->Wake();
  ASSERT_TRUE(PumpUntil([&] {
    GetClientRect(Child, &rc);
    return rc.right == 260 && rc.bottom == 150;
  }));
  ShowsPicture("after resizing");

  const int32_t ppi = NativeScreenPixelsPerInch();
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(ppi, GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  EXPECT_GT(ppi, 0);
}

TEST_F(Win32Window, ShowsThePictureInItsOwnColours) {
  // Red and blue differ in every colour of the form, so swapped channels
  // show; the screen read-back is the picture, pixel for pixel.
  TBitmap screen;
  ReadScreenOf(Child, screen);
  EXPECT_EQ(CountDifferences(screen, Form.Picture()), 0);
  EXPECT_EQ(screen.Pixel(20, 20), RGBColour(200, 30, 60));
  EXPECT_EQ(screen.Pixel(150, 20), RGBColour(20, 90, 220));
  EXPECT_EQ(screen.Pixel(5, 5), RGBColour(32, 48, 64));
  screen.SaveToPNG(test::ArtefactPath("native_window_screen.png"));

  // PrintWindow asks the window to draw itself into another device context.
  TBitmap printed;
  test::PrintedWindow(Child, printed);
  EXPECT_EQ(CountDifferences(printed, Form.Picture()), 0);

  // A part of the window painted over by someone else (the host) is
  // repainted from the picture, without an erase in between.
  HDC dc = GetDC(Child);
  RECT r{0, 0, 120, 140};
  HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  ReleaseDC(Child, dc);
  InvalidateRect(Child, &r, FALSE);
  ShowsPicture("after a repaint of the left half");
}

TEST_F(Win32Window, ALeftDragGoesToThePressedControlWithTheMouseCaptured) {
  PostMouse(Child, WM_LBUTTONDOWN, MK_LBUTTON, 20, 25);
  ASSERT_TRUE(PumpUntil([&] { return !Form.A->Log.empty(); }));
  EXPECT_EQ(GetCapture(), Child);

  // Across the other swatch and out of the window: the pressed control
  // keeps the drag.
  PostMouse(Child, WM_MOUSEMOVE, MK_LBUTTON, 60, 40);
  // The screen follows the drag while it goes on: the dot is at 60,40.
  ShowsPicture("during the drag");
  EXPECT_EQ(ScreenPixel(60, 40), RGBColour(10, 10, 10));
  EXPECT_EQ(ScreenPixel(30, 30), RGBColour(240, 120, 10));
  PostMouse(Child, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, 150, 30);
  PostMouse(Child, WM_MOUSEMOVE, MK_LBUTTON, -30, 250);
  PostMouse(Child, WM_LBUTTONUP, 0, -30, 250);
  ASSERT_TRUE(PumpUntil([&] { return Form.A->Log.size() == 5; }));
  const std::vector<std::string> expected = {"down0@10,15 s8", "move@50,30 s8", "move@140,20 s9",
                                             "move@-40,240 s8", "up0@-40,240 s0"};
  EXPECT_EQ(Form.A->Log, expected);
  EXPECT_TRUE(Form.B->Log.empty());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Form.A->Colour(), RGBColour(240, 120, 10));
  // The dot went with the pointer, out of the swatch.
  ShowsPicture("after the drag");
  EXPECT_EQ(ScreenPixel(60, 40), RGBColour(240, 120, 10));

  // A later move with no button held goes to the control under the pointer.
  PostMouse(Child, WM_MOUSEMOVE, 0, 150, 30);
  ASSERT_TRUE(PumpUntil([&] { return Form.B->Log.size() == 1; }));
  EXPECT_EQ(Form.B->Log[0], "move@20,20 s0");
  EXPECT_EQ(Form.A->Log.size(), 5u);
}

// The wheel comes in notches (fine-grained wheels' parts of a notch add up)
// to the control under the pointer, with the keys held; a double click's
// second press is a press marked as a double click; the pointer leaving the
// window leaves the form without a control under it.
TEST_F(Win32Window, WheelNotchesDoubleClicksAndLeavingReachTheForm) {
  auto wheel = [&](int32_t delta, WPARAM keys, int32_t x, int32_t y) {
    POINT p{x, y};
    ClientToScreen(Child, &p);
    const LPARAM pos =
        static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(p.y)) << 16) | static_cast<uint16_t>(p.x));
    PostMessageW(Child, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(static_cast<int16_t>(delta))), pos);
  };
  wheel(WHEEL_DELTA, 0, 150, 30);
  wheel(-2 * WHEEL_DELTA, MK_SHIFT, 150, 30);
  wheel(WHEEL_DELTA / 2, 0, 150, 30);
  wheel(WHEEL_DELTA / 2, 0, 150, 30);
  ASSERT_TRUE(PumpUntil([&] { return Form.B->Log.size() == 3; }));
  const std::vector<std::string> notches = {"wheel1@20,20 s0", "wheel-2@20,20 s1", "wheel1@20,20 s0"};
  EXPECT_EQ(Form.B->Log, notches);

  PostMouse(Child, WM_LBUTTONDOWN, MK_LBUTTON, 20, 25);
  PostMouse(Child, WM_LBUTTONUP, 0, 20, 25);
  PostMouse(Child, WM_LBUTTONDBLCLK, MK_LBUTTON, 20, 25);
  PostMouse(Child, WM_LBUTTONUP, 0, 20, 25);
  ASSERT_TRUE(PumpUntil([&] { return Form.A->Log.size() == 4; }));
  const std::vector<std::string> clicks = {"down0@10,15 s8", "up0@10,15 s0", "down0@10,15 s72", "up0@10,15 s0"};
  EXPECT_EQ(Form.A->Log, clicks);

  PostMouse(Child, WM_MOUSEMOVE, 0, 20, 25);
  ASSERT_TRUE(PumpUntil([&] { return Form.HoverControl() == Form.A; }));
  PostMessageW(Child, WM_MOUSELEAVE, 0, 0);
  EXPECT_TRUE(PumpUntil([&] { return Form.HoverControl() == nullptr; }));
}

// The same drag through the system's input path: the pointer is moved and
// pressed with SendInput, the system routes it to the window under the
// pointer, and the capture keeps it coming when the pointer leaves.
TEST_F(Win32Window, ADragWithTheSystemsPointerIsCapturedOutsideTheWindow) {
  const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  auto send = [&](int32_t clientX, int32_t clientY, DWORD flags) {
    POINT p{clientX, clientY};
    ClientToScreen(Child, &p);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>((p.x * 65536 + sw / 2) / sw);
    in.mi.dy = static_cast<LONG>((p.y * 65536 + sh / 2) / sh);
    in.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | flags;
    ASSERT_EQ(SendInput(1, &in, sizeof(in)), 1u);
  };
  send(20, 25, 0);
  send(20, 25, MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(PumpUntil([&] {
    for (const std::string& e : Form.A->Log)
      if (e.rfind("down0@", 0) == 0) return true;
    return false;
  }));
  EXPECT_EQ(GetCapture(), Child);
  // Far outside the host's window (300 x 200 at the screen's corner).
  send(600, 500, 0);
  send(600, 500, MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(PumpUntil([&] { return !Form.A->Log.empty() && Form.A->Log.back().rfind("up0@", 0) == 0; }));
  EXPECT_EQ(Form.A->Log.back(), "up0@590,490 s0");
  bool movedOutside = false;
  for (const std::string& e : Form.A->Log) movedOutside |= e.rfind("move@590,490", 0) == 0;
  EXPECT_TRUE(movedOutside);
  EXPECT_TRUE(Form.B->Log.empty());
  EXPECT_EQ(GetCapture(), nullptr);
  ShowsPicture("after the system's drag");
}

TEST_F(Win32Window, RightAndMiddleButtonsArriveWithTheirButtonAndCapture) {
  struct Case {
    UINT Down, Up;
    WPARAM Key;
    const char* Pressed;
    const char* Released;
    TColor Colour;
  };
  const Case cases[] = {
      {WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, "down1@30,40 s16", "up1@30,40 s0", RGBColour(10, 160, 90)},
      {WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, "down2@30,40 s32", "up2@30,40 s0", RGBColour(90, 20, 200)},
  };
  for (const Case& k : cases) {
    Form.C->Log.clear();
    PostMouse(Child, k.Down, k.Key, 40, 120);
    ASSERT_TRUE(PumpUntil([&] { return Form.C->Log.size() == 1; })) << k.Pressed;
    EXPECT_EQ(Form.C->Log[0], k.Pressed);
    EXPECT_EQ(GetCapture(), Child) << k.Pressed;
    PostMouse(Child, k.Up, 0, 40, 120);
    ASSERT_TRUE(PumpUntil([&] { return Form.C->Log.size() == 2; })) << k.Released;
    EXPECT_EQ(Form.C->Log[1], k.Released);
    EXPECT_EQ(GetCapture(), nullptr) << k.Released;
    EXPECT_EQ(Form.C->Colour(), k.Colour);
    ShowsPicture(k.Pressed);
  }

  // Two buttons held: the capture stays until both are up.
  Form.C->Log.clear();
  PostMouse(Child, WM_LBUTTONDOWN, MK_LBUTTON, 40, 120);
  PostMouse(Child, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, 40, 120);
  PostMouse(Child, WM_LBUTTONUP, MK_RBUTTON, 40, 120);
  ASSERT_TRUE(PumpUntil([&] { return Form.C->Log.size() == 3; }));
  EXPECT_EQ(GetCapture(), Child);
  PostMouse(Child, WM_RBUTTONUP, 0, 40, 120);
  ASSERT_TRUE(PumpUntil([&] { return Form.C->Log.size() == 4; }));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Win32Window, LosingTheCaptureMidDragReleasesTheControl) {
  PostMouse(Child, WM_LBUTTONDOWN, MK_LBUTTON, 20, 25);
  ASSERT_TRUE(PumpUntil([&] { return Form.A->Log.size() == 1; }));
  ASSERT_EQ(Form.CaptureControl(), Form.A);
  // Another window of the host takes the mouse.
  SetCapture(Host.Hwnd());
  Pump();
  ASSERT_EQ(Form.A->Log.size(), 2u);
  EXPECT_EQ(Form.A->Log[1], "up0@10,15 s0");
  EXPECT_EQ(Form.CaptureControl(), nullptr);
  ReleaseCapture();
}

TEST_F(Win32Window, AWakeFromAnotherThreadRunsQueuedJobsOnTheGuiThread) {
  const DWORD gui = GetCurrentThreadId();
  std::atomic<DWORD> ranOn{0};
  std::atomic<bool> workerSawGuiThread{true};
  // The worker queues and wakes many times and is done before the GUI
  // thread pumps once: waking never waits for the GUI thread.
  std::thread worker([&] {
    workerSawGuiThread = Window->OnGuiThread();
    Form.Queue([&] {
      ranOn = GetCurrentThreadId();
      Form.C->SetColour(RGBColour(120, 220, 250));
    });
    for (int i = 0; i < 1000; ++i) Window->Wake();
  });
  worker.join();
  EXPECT_FALSE(workerSawGuiThread);
  EXPECT_TRUE(Window->OnGuiThread());
  EXPECT_EQ(ranOn, 0u);

  ASSERT_TRUE(PumpUntil([&] { return ranOn != 0; }));
  EXPECT_EQ(ranOn, gui);
  ShowsPicture("after the job");
  EXPECT_EQ(ScreenPixel(100, 100), RGBColour(120, 220, 250));
}

TEST_F(Win32Window, ShowingAndMovingFromAnotherThreadNeverWaitsForTheGuiThread) {
  // The worker is done before the GUI thread pumps: a call that waited for
  // the window's own thread would never return.
  std::thread([&] {
    Window->SetVisible(false);
    Window->SetPosition(12, 8);
  }).join();
  ASSERT_TRUE(PumpUntil([&] {
    RECT wr, hr;
    GetWindowRect(Child, &wr);
    GetWindowRect(Host.Hwnd(), &hr);
    return !IsWindowVisible(Child) && wr.left - hr.left == 12 && wr.top - hr.top == 8;
  }));
  std::thread([&] { Window->SetVisible(true); }).join();
  ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(Child) != 0; }));
  ShowsPicture("shown again");
}

TEST_F(Win32Window, TheWindowProcedureMasksExceptionsAndGivesTheHostsStateBack) {
  const unsigned mxcsr = _mm_getcsr();
  const unsigned short x87 = X87ControlWord();
  // The host runs with division by zero unmasked on both units.
  const unsigned hostMxcsr = (mxcsr & ~0x3Fu) & ~0x0200u;
  const unsigned short hostX87 = static_cast<unsigned short>(0x027B);
  _mm_setcsr(hostMxcsr);
  SetX87ControlWord(hostX87);
  PostMouse(Child, WM_LBUTTONDOWN, MK_LBUTTON, 20, 25);
  PostMouse(Child, WM_LBUTTONUP, 0, 20, 25);
  Pump();
  const unsigned after = _mm_getcsr();
  const unsigned short afterX87 = X87ControlWord();
  _mm_setcsr(mxcsr);
  SetX87ControlWord(x87);

  ASSERT_EQ(Form.A->Log.size(), 2u);
  EXPECT_EQ(Form.A->MxcsrInHandler & 0x1F80u, 0x1F80u);
  EXPECT_EQ(Form.A->X87InHandler & 0x3F, 0x3F);
  EXPECT_EQ(after & ~0x3Fu, hostMxcsr);
  EXPECT_EQ(afterX87, hostX87);
}

struct Win32WindowLife : ::testing::Test {
  HostWindow Host{300, 200};
  TestForm Form;

  static int ChildrenOfClass(HWND parent) {
    int n = 0;
    for (HWND w = FindWindowExW(parent, nullptr, L"ThrongwellEditorWindow", nullptr); w != nullptr;
         w = FindWindowExW(parent, w, L"ThrongwellEditorWindow", nullptr))
      ++n;
    return n;
  }
};

TEST_F(Win32WindowLife, DestroyedOnTheGuiThreadItLeavesNoWindow) {
  auto window = TNativeWindow::Create(Form, Host.Hwnd());
  ASSERT_NE(window, nullptr);
  HWND hwnd = static_cast<HWND>(window->Handle());
  EXPECT_EQ(ChildrenOfClass(Host.Hwnd()), 1);
  window.reset();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(ChildrenOfClass(Host.Hwnd()), 0);
  // A wake-up still queued for the dead window is harmless.
  Pump();
}

TEST_F(Win32WindowLife, DestroyedOnAnotherThreadTheGuiThreadRemovesIt) {
  auto window = TNativeWindow::Create(Form, Host.Hwnd());
  ASSERT_NE(window, nullptr);
  HWND hwnd = static_cast<HWND>(window->Handle());
  window->Wake();
  std::thread([&] { window.reset(); }).join();
  // Whatever reaches the window now must not reach the form.
  const int runs = Form.Runs;
  PostMouse(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 20, 25);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
  EXPECT_EQ(Form.Runs, runs);
  EXPECT_TRUE(Form.A->Log.empty());
  EXPECT_EQ(ChildrenOfClass(Host.Hwnd()), 0);
}

TEST_F(Win32WindowLife, AHostThatClosesItsWindowFirstLeavesADetachedWindow) {
  auto window = TNativeWindow::Create(Form, Host.Hwnd());
  ASSERT_NE(window, nullptr);
  HWND hwnd = static_cast<HWND>(window->Handle());
  window->SetVisible(true);
  Pump();
  Host.Destroy();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window->Handle(), nullptr);
  // Nothing of this reaches a dead window.
  window->Wake();
  window->SetVisible(false);
  window->SetPosition(1, 1);
  window.reset();
  Pump();
}

}  // namespace
}  // namespace tw
