// The editor of ThrongwellX42.dll in a real window, as a host sees it: the
// library loaded with LoadLibrary, the editor created in a top-level window
// of ours through the exports, real mouse messages dragging the Mix knob,
// a parameter set from another thread moving it, and the window's pixels,
// read back from the display, equal to the headless picture of the same
// state. Runs under Wine's X11 driver on a virtual display.
//
// The headless reference: RenderEditorPicture for the state right after
// connecting. A knob's glint frame follows its history (the first frame is a
// draw from the process-wide random sequence, and it steps on as the dot
// moves), so a state reached by dragging or pushing is compared with a
// headless twin: an effect and editor of this program's own copy of the
// library, made in the same order and fed the same input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <thread>

#include "editor/editor_link.h"
#include "editor/editor_snapshot.h"
#include "effect/throngwell.h"
#include "platform/gui/bitmap.h"
#include "platform/random.h"
#include "throngwell/ddx.h"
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

constexpr int32_t kMix = 13;
constexpr int32_t kParams = 21;
// The Mix knob's centre in the editor.
constexpr int32_t kMixX = 568, kMixY = 347;

// The exports this test calls, looked up by their plain names.
struct Library {
  HMODULE Module = nullptr;
  DDXHandle(DDX_CALL* CreateEffect)() = nullptr;
  int32_t(DDX_CALL* FreeEffect)(DDXHandle) = nullptr;
  int32_t(DDX_CALL* SetParameter)(DDXHandle, int32_t, float) = nullptr;
  float(DDX_CALL* GetParameter)(DDXHandle, int32_t) = nullptr;
  int32_t(DDX_CALL* GetEditorSize)(int32_t*, int32_t*) = nullptr;
  int32_t(DDX_CALL* CreateEditor)(DDXHandle, void*, void**, void**) = nullptr;
  int32_t(DDX_CALL* ConnectEditor)(DDXHandle, void*) = nullptr;
  int32_t(DDX_CALL* FocusEditor)(DDXHandle) = nullptr;
  int32_t(DDX_CALL* DestroyEditor)(DDXHandle) = nullptr;

  template <typename F>
  void Get(F& f, const char* name) {
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(Module, name)));
    EXPECT_NE(f, nullptr) << name;
  }

  bool Load() {
    Module = LoadLibraryW(TW_DLL_PATH);
    if (Module == nullptr) return false;
    Get(CreateEffect, "DelphiCreateEffect");
    Get(FreeEffect, "DelphiFreeEffect");
    Get(SetParameter, "DelphiSetParameter");
    Get(GetParameter, "DelphiGetParameter");
    Get(GetEditorSize, "DelphiGetEditorSize");
    Get(CreateEditor, "DelphiCreateEditor");
    Get(ConnectEditor, "DelphiConnectEditor");
    Get(FocusEditor, "DelphiFocusEditor");
    Get(DestroyEditor, "DelphiDestroyEditor");
    return DestroyEditor != nullptr && CreateEffect != nullptr;
  }
};

bool ClassRegistered(HMODULE module) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  return GetClassInfoExW(module, L"ThrongwellEditorWindow", &wc) != 0;
}

int EditorWindowsIn(HWND parent) {
  int n = 0;
  for (HWND w = FindWindowExW(parent, nullptr, L"ThrongwellEditorWindow", nullptr); w != nullptr;
       w = FindWindowExW(parent, w, L"ThrongwellEditorWindow", nullptr))
    ++n;
  return n;
}

// The twin: made as the test's library makes its effect and editor (effect,
// then editor, then the connection), from the sequence state a freshly
// loaded library starts with.
struct HeadlessTwin {
  HeadlessTwin() : Effect((SetRandomState(0), std::make_unique<tThrongwell>())) {
    Editor = std::make_unique<tThrongwellEditorLink>();
    Effect->ConnectEditor(Editor.get());
  }
  ~HeadlessTwin() { Effect->ConnectEditor(nullptr); }

  void Mouse(UINT message, int32_t x, int32_t y) {
    TForm& f = Editor->Form();
    switch (message) {
      case WM_LBUTTONDOWN: f.HandleMouseDown(TMouseButton::mbLeft, ssLeft, x, y); break;
      case WM_MOUSEMOVE: f.HandleMouseMove(ssLeft, x, y); break;
      case WM_LBUTTONUP: f.HandleMouseUp(TMouseButton::mbLeft, 0, x, y); break;
      default: break;
    }
  }
  void Picture(TBitmap& out) {
    Editor->RunPendingJobs();
    TForm& f = Editor->Form();
    f.PaintRect(f.ClientRect());
    out.Assign(f.Picture());
  }

  std::unique_ptr<tThrongwell> Effect;
  std::unique_ptr<tThrongwellEditorLink> Editor;
};

// The scale the editor draws at on this screen: twice at 144 dpi and above
// (the Windows tests also run in a Wine prefix set to 144 dpi).
int32_t ScreenPixelsPerInch() {
  HDC dc = GetDC(nullptr);
  const int32_t ppi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  if (dc != nullptr) ReleaseDC(nullptr, dc);
  return ppi;
}
int32_t ScreenScale() { return ScreenPixelsPerInch() >= 144 ? 2 : 1; }

struct EditorWindow : ::testing::Test {
  Library Dll;
  const int32_t Scale = ScreenScale();
  DDXHandle Effect = nullptr;
  HWND Editor = nullptr;
  void* Object = nullptr;
  std::unique_ptr<HostWindow> Host;

  void SetUp() override {
    ASSERT_TRUE(Dll.Load()) << "cannot load the library";
    Host = std::make_unique<HostWindow>(860 * Scale, 450 * Scale);
    Effect = Dll.CreateEffect();
    ASSERT_NE(Effect, nullptr);
    int32_t w = 0, h = 0;
    Dll.GetEditorSize(&w, &h);
    ASSERT_EQ(w, 828 * Scale);
    ASSERT_EQ(h, 423 * Scale);
    void* window = nullptr;
    ASSERT_EQ(Dll.CreateEditor(Effect, Host->Hwnd(), &window, &Object), 0);
    Editor = static_cast<HWND>(window);
    ASSERT_NE(Editor, nullptr);
    ASSERT_NE(Object, nullptr);
    ASSERT_EQ(Dll.ConnectEditor(Effect, Object), 0);
  }

  void TearDown() override {
    if (Effect != nullptr) {
      Dll.DestroyEditor(Effect);
      Dll.FreeEffect(Effect);
    }
    Host.reset();
    if (Dll.Module != nullptr) FreeLibrary(Dll.Module);
  }

  std::array<float, kParams> Parameters() {
    std::array<float, kParams> v{};
    for (int32_t i = 0; i < kParams; ++i) v[static_cast<size_t>(i)] = Dll.GetParameter(Effect, i);
    return v;
  }

  // The headless picture of the effect's current values.
  void Rendered(TBitmap& out) {
    const std::array<float, kParams> values = Parameters();
    // The library was loaded afresh for this test and made its effect, then
    // its editor, as the headless render does: this program's own copy of
    // the random sequence, started where a fresh library's starts, gives
    // the knobs the same first glint frames.
    SetRandomState(0);
    ASSERT_TRUE(RenderEditorPicture(values.data(), out, {ScreenPixelsPerInch(), Scale}));
  }

  // Pumps until the window shows `expected`, on the window's own device
  // context and on the screen. Keeps the last screen read in `screen`.
  void Shows(const TBitmap& expected, const std::string& when, TBitmap& screen, const char* artefact = nullptr) {
    std::string first;
    TBitmap own;
    const bool same = PumpUntil(
        [&] {
          ReadWindow(Editor, own);
          ReadScreenOf(Editor, screen);
          return CountDifferences(own, expected, &first) == 0 && CountDifferences(screen, expected, &first) == 0;
        },
        500);
    if (artefact != nullptr) {
      screen.SaveToPNG(test::ArtefactPath(artefact) + ".png");
      screen.SaveToBMP(test::ArtefactPath(artefact) + ".bmp");
    }
    if (!same) {
      expected.SaveToPNG(test::ArtefactPath("editor_window_expected.png"));
      screen.SaveToPNG(test::ArtefactPath("editor_window_actual.png"));
    }
    EXPECT_TRUE(same) << when << ": the window differs from the headless picture, first " << first << ", "
                      << CountDifferences(screen, expected) << " pixels on screen";
  }
};

TEST_F(EditorWindow, IsAChildWindowOfTheHostShowingTheHeadlessPicture) {
  EXPECT_EQ(GetParent(Editor), Host->Hwnd());
  EXPECT_NE(GetWindowLongW(Editor, GWL_STYLE) & WS_CHILD, 0);
  EXPECT_TRUE(IsWindowVisible(Editor));
  // The window class is the library's own.
  EXPECT_EQ(reinterpret_cast<HMODULE>(GetClassLongPtrW(Editor, GCLP_HMODULE)), Dll.Module);
  RECT rc;
  GetClientRect(Editor, &rc);
  EXPECT_EQ(rc.right, 828 * Scale);
  EXPECT_EQ(rc.bottom, 423 * Scale);
  RECT wr, hr;
  GetWindowRect(Editor, &wr);
  GetWindowRect(Host->Hwnd(), &hr);
  EXPECT_EQ(wr.left, hr.left);
  EXPECT_EQ(wr.top, hr.top);

  TBitmap expected, screen;
  Rendered(expected);
  Shows(expected, "after connecting", screen, "editor_window_defaults");
  // A focus request repaints the controls; the picture stays the same.
  Dll.FocusEditor(Effect);
  Shows(expected, "after a focus request", screen);
}

TEST_F(EditorWindow, DraggingTheMixKnobSetsTheParameter) {
  HeadlessTwin twin;
  TBitmap before, expected;
  twin.Picture(expected);
  Shows(expected, "after connecting", before);
  const float initial = Dll.GetParameter(Effect, kMix);

  // Pressed at the top of the knob, dragged clockwise round it to the lower
  // right, released there.
  const struct {
    UINT Message;
    WPARAM Keys;
    int32_t X, Y;
  } drag[] = {{WM_LBUTTONDOWN, MK_LBUTTON, kMixX, kMixY - 35},
              {WM_MOUSEMOVE, MK_LBUTTON, kMixX + 35, kMixY - 5},
              {WM_MOUSEMOVE, MK_LBUTTON, kMixX + 30, kMixY + 30},
              {WM_LBUTTONUP, 0, kMixX + 30, kMixY + 30}};
  // The window takes device pixels, the form its own (the scale's).
  for (const auto& e : drag) {
    PostMouse(Editor, e.Message, e.Keys, e.X * Scale, e.Y * Scale);
    twin.Mouse(e.Message, e.X, e.Y);
    if (e.Message == WM_MOUSEMOVE) {
      Pump();
      EXPECT_EQ(GetCapture(), Editor);
    }
  }
  ASSERT_TRUE(PumpUntil([&] { return GetCapture() == nullptr && Dll.GetParameter(Effect, kMix) != initial; }));
  // Off the knobs: the LCD row names the split again instead of reading the
  // Mix knob out.
  PostMouse(Editor, WM_MOUSEMOVE, 0, 12 * Scale, 12 * Scale);
  twin.Mouse(WM_MOUSEMOVE, 12, 12);

  // 45 degrees below the right: 0.5 + 135 / (360 x 6/7) of the scale.
  EXPECT_NEAR(Dll.GetParameter(Effect, kMix), 0.9375f, 1e-4f);
  for (int32_t i = 0; i < kParams; ++i)
    EXPECT_EQ(Dll.GetParameter(Effect, i), twin.Effect->GetParameter(i)) << "parameter " << i;
  TBitmap after;
  twin.Picture(expected);
  Shows(expected, "after the drag", after, "editor_window_mix_dragged");
  EXPECT_GT(CountDifferences(before, after), 100);
}

TEST_F(EditorWindow, AParameterSetOnAnotherThreadMovesTheKnobWhenTheGuiThreadPumps) {
  HeadlessTwin twin;
  TBitmap before, expected;
  twin.Picture(expected);
  Shows(expected, "after connecting", before);

  std::thread([&] {
    Dll.SetParameter(Effect, kMix, 0.1f);
    twin.Effect->SetParameter(kMix, 0.1f);
  }).join();
  EXPECT_FLOAT_EQ(Dll.GetParameter(Effect, kMix), 0.1f);
  // Nothing of the form moved on the other thread: the window still shows
  // the old state until this thread pumps.
  TBitmap unchanged;
  ReadWindow(Editor, unchanged);
  EXPECT_EQ(CountDifferences(unchanged, before), 0);

  TBitmap after;
  twin.Picture(expected);
  Shows(expected, "after the push", after, "editor_window_mix_pushed");
  EXPECT_GT(CountDifferences(before, after), 100);

  // The same from the GUI thread itself.
  Dll.SetParameter(Effect, kMix, 0.8f);
  twin.Effect->SetParameter(kMix, 0.8f);
  TBitmap again;
  twin.Picture(expected);
  Shows(expected, "after a push on the GUI thread", again);
  EXPECT_GT(CountDifferences(after, again), 20);
}

TEST(EditorWindowLife, DestroyAndFreeLeaveNoWindowAndNoWindowClass) {
  Library dll;
  ASSERT_TRUE(dll.Load());
  HostWindow host(860, 450);
  HWND editors[2] = {};
  DDXHandle effects[2] = {};
  for (int i = 0; i < 2; ++i) {
    effects[i] = dll.CreateEffect();
    void* window = nullptr;
    void* object = nullptr;
    dll.CreateEditor(effects[i], host.Hwnd(), &window, &object);
    dll.ConnectEditor(effects[i], object);
    editors[i] = static_cast<HWND>(window);
    ASSERT_TRUE(IsWindow(editors[i]));
  }
  Pump();
  EXPECT_EQ(EditorWindowsIn(host.Hwnd()), 2);
  EXPECT_TRUE(ClassRegistered(dll.Module));

  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dll.DestroyEditor(effects[i]), 0);
    EXPECT_FALSE(IsWindow(editors[i]));
    EXPECT_EQ(dll.FreeEffect(effects[i]), 0);
  }
  Pump();
  EXPECT_EQ(EditorWindowsIn(host.Hwnd()), 0);

  // Unloading takes the window class with it.
  const HMODULE module = dll.Module;
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(L"ThrongwellX42.dll"), nullptr);
  EXPECT_FALSE(ClassRegistered(module));
}

}  // namespace
}  // namespace tw
