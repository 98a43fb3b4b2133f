// The X11 window under a private Xvfb: a host window of the test's own, the
// native window created in it, real pointer input through XTest, and the
// window's pixels read back with XGetImage.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/xvfb.h"
#include "platform/gui/gui.h"
#include "platform/native/native_window.h"

// Xlib's macros (None, Bool, Status...) clash with names in GoogleTest, so
// it comes last.
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include "common/x11_probe.h"

namespace {

using namespace tw;

testx::XvfbEnvironment* gXvfb = nullptr;

// A control that records the pointer input it gets and paints its fill
// colour with a bar at the last position seen.
class TRecorder : public TGraphicControl {
 public:
  struct Input {
    char Kind;  // 'd' down, 'm' move, 'u' up, 'w' wheel (Button unused, X and Y where, Notches how far)
    TMouseButton Button;
    TShiftState Shift;
    int32_t X, Y;
    int32_t Notches = 0;
  };
  explicit TRecorder(TComponent* owner) : TGraphicControl(owner) {}
  std::vector<Input> Inputs;
  TColor Fill = RGBColour(0x20, 0x60, 0xA0);
  int32_t BarX = -1;

  void MouseDown(TMouseButton b, TShiftState s, int32_t x, int32_t y) override { Record('d', b, s, x, y); }
  void MouseMove(TShiftState s, int32_t x, int32_t y) override { Record('m', TMouseButton::mbLeft, s, x, y); }
  void MouseUp(TMouseButton b, TShiftState s, int32_t x, int32_t y) override { Record('u', b, s, x, y); }
  bool MouseWheel(TShiftState s, int32_t notches, int32_t x, int32_t y) override {
    Record('w', TMouseButton::mbLeft, s, x, y);
    Inputs.back().Notches = notches;
    return true;
  }

 protected:
  void Paint() override {
    TCanvas& c = Canvas();
    c.Brush.Color = Fill;
    c.FillRect(ClientRect());
    if (BarX >= 0) {
      c.Brush.Color = RGBColour(0xF0, 0xD0, 0x10);
      c.FillRect({BarX, 0, BarX + 3, Height()});
    }
  }

 private:
  void Record(char kind, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
    Inputs.push_back({kind, b, s, x, y});
    BarX = std::max(0, std::min(Width() - 3, x));
    Invalidate();
  }
};

// The form and a job queue: what the editor form gives the native window.
class TTestClient : public TNativeClient {
 public:
  TTestClient() : Form(nullptr), Recorder(&Form), Other(&Form) {
    Form.SetClientSize(240, 160);
    Form.SetColor(RGBColour(0x33, 0x66, 0x99));
    Recorder.SetParent(&Form);
    Recorder.SetBounds(40, 30, 120, 60);
    Other.SetParent(&Form);
    Other.SetBounds(10, 110, 30, 30);
    Other.Fill = RGBColour(0xC0, 0x20, 0x50);
  }
  TWinControl& NativeRoot() override { return Form; }
  void SetNativeScale(int32_t scale) override { Form.SetPaintScale(scale); }
  // Asks to be woken WakeUps more times, WakeAfterMs apart.
  int32_t NextTimeoutMs() override { return WakeUps.load() > 0 ? WakeAfterMs : -1; }
  std::atomic<int> WakeUps{0};
  int32_t WakeAfterMs = 10;
  std::atomic<int> Runs{0};
  void RunPendingJobs() override {
    ++Runs;
    if (WakeUps.load() > 0) --WakeUps;
    std::vector<std::function<void()>> run;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      run.swap(jobs_);
    }
    for (auto& job : run) job();
  }
  void Post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
  }

  TForm Form;
  TRecorder Recorder;
  TRecorder Other;

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> jobs_;
};

using testx::Eventually;
using testx::OpenFiles;
using testx::Pixels;
using testx::Threads;

class NativeX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    int ev, err, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display_, &ev, &err, &major, &minor));
    host_ = testx::HostWindow(display_, 100, 80, 400, 300, 0xFFFFFF);
    baseThreads_ = testx::BaselineThreads();
    baseFiles_ = OpenFiles();
  }
  void TearDown() override {
    window_.reset();
    if (host_) XDestroyWindow(display_, host_);
    XCloseDisplay(display_);
  }

  void Open() {
    window_ = TNativeWindow::Create(client_, reinterpret_cast<void*>(static_cast<uintptr_t>(host_)));
    ASSERT_NE(window_, nullptr);
    window_->SetVisible(true);
    ASSERT_TRUE(Eventually([&] { return MapState() == IsViewable; }));
  }

  Window Child() const { return static_cast<Window>(reinterpret_cast<uintptr_t>(window_->Handle())); }

  int MapState() { return testx::MapState(display_, Child()); }
  std::vector<Window> HostChildren() { return testx::Children(display_, host_); }

  // Runs f on the window's GUI thread and waits for it.
  template <typename F>
  auto OnGui(F f) -> decltype(f()) {
    std::packaged_task<decltype(f())()> task(f);
    auto result = task.get_future();
    client_.Post([&task] { task(); });
    window_->Wake();
    EXPECT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return result.get();
  }

  Pixels Screen() { return testx::Grab(display_, Child()); }

  // The form's picture, fully painted, taken on its GUI thread.
  Pixels Picture() {
    return OnGui([&] {
      client_.Form.UpdateInvalid();
      return Pixels(client_.Form.Picture());
    });
  }

  bool ScreenShowsPicture() {
    const Pixels expected = Picture();
    return Eventually([&] { return Differences(Screen(), expected) == 0; });
  }

  TPoint OnScreen(int32_t x, int32_t y) { return testx::OnRoot(display_, Child(), x, y); }
  void Move(TPoint p) { testx::FakeMove(display_, p); }
  void Button(unsigned button, bool down) { testx::FakeButton(display_, button, down); }

  std::vector<TRecorder::Input> Inputs(TRecorder& r) {
    return OnGui([&] { return r.Inputs; });
  }

  Display* display_ = nullptr;
  Window host_ = 0;
  int baseThreads_ = 0;
  int baseFiles_ = 0;
  TTestClient client_;
  std::unique_ptr<TNativeWindow> window_;
};

TEST_F(NativeX11, ShowsThePictureAsAChildSizedToTheForm) {
  Open();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, Child(), &a));
  EXPECT_EQ(a.width, 240);
  EXPECT_EQ(a.height, 160);
  EXPECT_EQ(HostChildren(), std::vector<Window>{Child()});
  EXPECT_TRUE(ScreenShowsPicture());
  const Pixels screen = Screen();
  // Red in the low byte all the way: the form's colour is not mirrored.
  EXPECT_EQ(screen.At(2, 2), RGBColour(0x33, 0x66, 0x99));
  EXPECT_EQ(screen.At(50, 40), RGBColour(0x20, 0x60, 0xA0));
  EXPECT_EQ(screen.At(20, 120), RGBColour(0xC0, 0x20, 0x50));

  // An area the host covers and uncovers again is put back from the picture.
  const Window cover = testx::HostWindow(display_, 0, 0, 200, 100, 0x000000, host_);
  XDestroyWindow(display_, cover);
  XSync(display_, False);
  EXPECT_TRUE(ScreenShowsPicture());
}

// A host window with a 32-bit visual (compositing hosts use them): the
// child takes its visual, and every pixel is opaque in its alpha bits.
TEST_F(NativeX11, ShowsThePictureInAHostWithAnAlphaVisual) {
  XVisualInfo info;
  ASSERT_TRUE(XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &info));
  XSetWindowAttributes attrs{};
  attrs.colormap = XCreateColormap(display_, DefaultRootWindow(display_), info.visual, AllocNone);
  attrs.border_pixel = 0;
  attrs.background_pixel = 0;
  XDestroyWindow(display_, host_);
  host_ = XCreateWindow(display_, DefaultRootWindow(display_), 50, 50, 300, 200, 0, 32, InputOutput, info.visual,
                        CWColormap | CWBorderPixel | CWBackPixel, &attrs);
  XMapWindow(display_, host_);
  XSync(display_, False);
  Open();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display_, Child(), &a));
  EXPECT_EQ(a.depth, 32);
  EXPECT_TRUE(ScreenShowsPicture());
  XImage* img = XGetImage(display_, Child(), 0, 0, 240, 160, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  const unsigned long alpha = 0xFFFFFFFFul & ~(img->red_mask | img->green_mask | img->blue_mask);
  int transparent = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) transparent += (XGetPixel(img, x, y) & alpha) != alpha;
  XDestroyImage(img);
  EXPECT_EQ(transparent, 0);
  window_.reset();
  XFreeColormap(display_, attrs.colormap);
}

// A drag that leaves the window keeps going to the control that got the
// press (the server's implicit grab), and the screen follows each move.
TEST_F(NativeX11, DragWithTheRealPointerReachesTheControl) {
  Open();
  const TPoint start = OnScreen(40 + 10, 30 + 20);
  Move(start);
  Button(1, true);
  Move({start.X + 50, start.Y + 5});
  ASSERT_TRUE(Eventually([&] { return Inputs(client_.Recorder).size() >= 2; }));
  EXPECT_TRUE(ScreenShowsPicture());
  EXPECT_EQ(Screen().At(40 + 60, 30 + 10), RGBColour(0xF0, 0xD0, 0x10));  // the bar followed

  const TPoint outside = OnScreen(300, 200);  // beyond the window and its host
  Move(outside);
  Button(1, false);
  ASSERT_TRUE(Eventually([&] {
    const auto in = Inputs(client_.Recorder);
    return !in.empty() && in.back().Kind == 'u';
  }));
  auto in = Inputs(client_.Recorder);
  // Moving the pointer in before the press is a move of its own.
  while (!in.empty() && in.front().Kind == 'm') in.erase(in.begin());
  ASSERT_GE(in.size(), 4u);
  EXPECT_EQ(in.front().Kind, 'd');
  EXPECT_EQ(in.front().Button, TMouseButton::mbLeft);
  EXPECT_EQ(in.front().X, 10);
  EXPECT_EQ(in.front().Y, 20);
  EXPECT_TRUE(in.front().Shift & ssLeft);
  const auto& last = in.back();
  EXPECT_EQ(last.Button, TMouseButton::mbLeft);
  EXPECT_EQ(last.X, 300 - 40);
  EXPECT_EQ(last.Y, 200 - 30);
  EXPECT_FALSE(last.Shift & ssLeft);
  const auto& beforeUp = in[in.size() - 2];
  EXPECT_EQ(beforeUp.Kind, 'm');
  EXPECT_EQ(beforeUp.X, 260);
  EXPECT_TRUE(beforeUp.Shift & ssLeft);
  EXPECT_TRUE(Inputs(client_.Other).empty());
  EXPECT_TRUE(ScreenShowsPicture());
}

// Buttons 1, 2 and 3 are the left, middle and right buttons; the wheel's
// buttons are not buttons to the form (4 and 5 are its notches, below).
TEST_F(NativeX11, MapsButtonsAndNotTheWheelAsButtons) {
  Open();
  struct Case {
    unsigned X11;
    bool Delivered;
    TMouseButton Button;
    TShiftState Flag;
  } cases[] = {{1, true, TMouseButton::mbLeft, ssLeft},   {2, true, TMouseButton::mbMiddle, ssMiddle},
               {3, true, TMouseButton::mbRight, ssRight}, {4, false, {}, 0},
               {5, false, {}, 0},                         {6, false, {}, 0},
               {7, false, {}, 0}};
  // Over the second control. The move reaches the form as an input of its
  // own, later than this call returns: wait for it, so that it is not taken
  // for an input of the first case.
  // (From elsewhere first: a move to where the pointer is already makes no
  // event.)
  Move(OnScreen(2, 2));
  Move(OnScreen(15, 115));
  ASSERT_TRUE(Eventually([&] {
    const auto in = Inputs(client_.Other);
    return !in.empty() && in.back().Kind == 'm' && in.back().X == 5 && in.back().Y == 5;
  }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.X11);
    OnGui([&] {
      client_.Other.Inputs.clear();
      return 0;
    });
    Button(c.X11, true);
    Button(c.X11, false);
    Button(1, true);  // a marker press/release behind it: once it is there,
    Button(1, false);  // the case's own events have been handled
    ASSERT_TRUE(Eventually([&] {
      const auto in = Inputs(client_.Other);
      return !in.empty() && in.back().Kind == 'u' && in.back().Button == TMouseButton::mbLeft &&
             (in.size() >= 4 || !c.Delivered);
    }));
    std::vector<TRecorder::Input> in;
    for (const auto& i : Inputs(client_.Other))
      if (i.Kind != 'w') in.push_back(i);
    ASSERT_EQ(in.size(), c.Delivered ? 4u : 2u);
    if (c.Delivered) {
      EXPECT_EQ(in[0].Kind, 'd');
      EXPECT_EQ(in[0].Button, c.Button);
      EXPECT_TRUE(in[0].Shift & c.Flag);
      EXPECT_EQ(in[0].X, 5);
      EXPECT_EQ(in[0].Y, 5);
      EXPECT_EQ(in[1].Kind, 'u');
      EXPECT_EQ(in[1].Button, c.Button);
      EXPECT_FALSE(in[1].Shift & c.Flag);
    }
  }
}

// The wheel's notches go to the control under the pointer, button 4 away
// from the user and 5 towards, with the keys held; its sideways buttons 6
// and 7 are nothing to the form.
TEST_F(NativeX11, TheWheelsNotchesReachTheControlUnderThePointer) {
  Open();
  Move(OnScreen(2, 2));
  Move(OnScreen(15, 115));
  ASSERT_TRUE(Eventually([&] {
    const auto in = Inputs(client_.Other);
    return !in.empty() && in.back().Kind == 'm' && in.back().X == 5 && in.back().Y == 5;
  }));
  for (unsigned button : {4u, 5u, 6u, 7u, 4u}) {
    Button(button, true);
    Button(button, false);
  }
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), True, CurrentTime);
  Button(5, true);
  Button(5, false);
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), False, CurrentTime);
  XFlush(display_);
  ASSERT_TRUE(Eventually([&] {
    int wheels = 0;
    for (const auto& i : Inputs(client_.Other)) wheels += i.Kind == 'w';
    return wheels == 4;
  }));
  std::vector<std::pair<int32_t, bool>> notches;  // how far, with Shift
  for (const auto& i : Inputs(client_.Other)) {
    if (i.Kind == 'd' || i.Kind == 'u') ADD_FAILURE() << "a wheel button reached the form as a button";
    if (i.Kind != 'w') continue;
    EXPECT_EQ(i.X, 5);
    EXPECT_EQ(i.Y, 5);
    notches.push_back({i.Notches, (i.Shift & ssShift) != 0});
  }
  const std::vector<std::pair<int32_t, bool>> expected = {{1, false}, {-1, false}, {1, false}, {-1, true}};
  EXPECT_EQ(notches, expected);
}

// X11 has no double click of its own: a second left press soon after the
// first and close to it is one; a third starts over.
TEST_F(NativeX11, ASecondQuickPressIsADoubleClickAndAThirdIsNot) {
  Open();
  Move(OnScreen(2, 2));
  Move(OnScreen(60, 50));
  ASSERT_TRUE(Eventually([&] {
    const auto in = Inputs(client_.Recorder);
    return !in.empty() && in.back().Kind == 'm' && in.back().X == 20 && in.back().Y == 20;
  }));
  OnGui([&] {
    client_.Recorder.Inputs.clear();
    return 0;
  });
  for (int i = 0; i < 3; ++i) {
    Button(1, true);
    Button(1, false);
  }
  ASSERT_TRUE(Eventually([&] { return Inputs(client_.Recorder).size() >= 6; }));
  const auto in = Inputs(client_.Recorder);
  ASSERT_EQ(in.size(), 6u);
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(in[k].Kind, k % 2 == 0 ? 'd' : 'u') << k;
  EXPECT_FALSE(in[0].Shift & ssDouble);
  EXPECT_TRUE(in[2].Shift & ssDouble);
  EXPECT_FALSE(in[4].Shift & ssDouble);
}

// The pointer leaving the window leaves the form with no control under it
// (the editor's read-out ends so).
TEST_F(NativeX11, ThePointerLeavingTheWindowIsTold) {
  Open();
  Move(OnScreen(2, 2));
  Move(OnScreen(60, 50));
  ASSERT_TRUE(Eventually([&] { return OnGui([&] { return client_.Form.HoverControl(); }) == &client_.Recorder; }));
  Move(OnScreen(-20, -20));
  EXPECT_TRUE(Eventually([&] { return OnGui([&] { return client_.Form.HoverControl(); }) == nullptr; }));
}

// A client that wants to be woken later (a read-out that lingers) is, with
// no event and no wake-up from anywhere.
TEST_F(NativeX11, TheClientsOwnTimeoutsWakeThePump) {
  Open();
  const int runs = client_.Runs.load();
  client_.WakeUps.store(5);
  window_->Wake();
  EXPECT_TRUE(Eventually([&] { return client_.WakeUps.load() == 0 && client_.Runs.load() >= runs + 5; }));
}

// The window draws at the scale the host asks for on its window (our LV2
// UI passes ui:scaleFactor on so), or the desktop's GDK_SCALE, or 2 from
// 144 dpi up: the window is the form's size times the scale, shows the
// picture drawn at it, and the pointer is mapped back to the form's pixels.
TEST_F(NativeX11, DrawsAtTheScaleTheHostOrTheDesktopAsksFor) {
  // Room for the window at twice the size.
  XResizeWindow(display_, host_, 600, 400);
  const Atom scaleProperty = XInternAtom(display_, "_THRONGWELL_SCALE", False);
  const Window root = DefaultRootWindow(display_);
  enum class How { Property, GdkScale, Dpi, Unasked };
  for (How how : {How::Property, How::GdkScale, How::Dpi, How::Unasked}) {
    SCOPED_TRACE(static_cast<int>(how));
    const std::string resources = "Xft.dpi:\t144\n";
    if (how == How::Property) {
      const long two = 2;
      XChangeProperty(display_, host_, scaleProperty, XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&two), 1);
    } else if (how == How::GdkScale) {
      setenv("GDK_SCALE", "2", 1);
    } else if (how == How::Dpi) {
      XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    }
    XSync(display_, False);
    Open();
    XDeleteProperty(display_, host_, scaleProperty);
    XDeleteProperty(display_, root, XA_RESOURCE_MANAGER);
    unsetenv("GDK_SCALE");
    XSync(display_, False);
    const int32_t scale = how == How::Unasked ? 1 : 2;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display_, Child(), &a));
    EXPECT_EQ(a.width, 240 * scale);
    EXPECT_EQ(a.height, 160 * scale);
    EXPECT_EQ(OnGui([&] { return client_.Form.PaintScale(); }), scale);
    EXPECT_TRUE(ScreenShowsPicture());
    OnGui([&] {
      client_.Recorder.Inputs.clear();
      return 0;
    });
    Move(OnScreen(2, 2));
    Move(OnScreen(50 * scale + scale - 1, 40 * scale + scale - 1));
    Button(1, true);
    Button(1, false);
    ASSERT_TRUE(Eventually([&] {
      const auto in = Inputs(client_.Recorder);
      return !in.empty() && in.back().Kind == 'u';
    }));
    for (const auto& i : Inputs(client_.Recorder)) {
      EXPECT_EQ(i.X, 10);
      EXPECT_EQ(i.Y, 10);
    }
    window_.reset();
  }
}

// Wake from another thread runs queued jobs on the window's own thread,
// which then puts what they changed on the screen.
TEST_F(NativeX11, WakeRunsJobsOnTheGuiThreadAndTheScreenFollows) {
  Open();
  EXPECT_FALSE(window_->OnGuiThread());
  std::promise<std::pair<bool, std::thread::id>> ran;
  std::thread poster([&] {
    client_.Post([&] {
      client_.Other.Fill = RGBColour(0x11, 0xEE, 0x77);
      client_.Other.Invalidate();
      ran.set_value({window_->OnGuiThread(), std::this_thread::get_id()});
    });
    window_->Wake();
  });
  const std::thread::id posterId = poster.get_id();
  poster.join();
  auto f = ran.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto [onGui, id] = f.get();
  EXPECT_TRUE(onGui);
  EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_NE(id, posterId);
  EXPECT_TRUE(Eventually([&] { return Screen().At(20, 120) == RGBColour(0x11, 0xEE, 0x77); }));
  EXPECT_TRUE(ScreenShowsPicture());
}

// A form that changes its size takes its window along, painted whole.
TEST_F(NativeX11, FollowsTheFormsSize) {
  Open();
  OnGui([&] {
    client_.Form.SetClientSize(300, 200);
    client_.Other.SetBounds(250, 150, 40, 40);
    return 0;
  });
  EXPECT_TRUE(Eventually([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, Child(), &a) && a.width == 300 && a.height == 200;
  }));
  EXPECT_TRUE(ScreenShowsPicture());
  EXPECT_EQ(Screen().At(260, 160), RGBColour(0xC0, 0x20, 0x50));
}

TEST_F(NativeX11, PositionAndVisibilityFromAnyThread) {
  Open();
  std::thread([&] { window_->SetPosition(17, 23); }).join();
  EXPECT_TRUE(Eventually([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, Child(), &a) && a.x == 17 && a.y == 23;
  }));
  std::thread([&] { window_->SetVisible(false); }).join();
  EXPECT_TRUE(Eventually([&] { return MapState() == IsUnmapped; }));
  window_->SetVisible(true);
  EXPECT_TRUE(Eventually([&] { return MapState() == IsViewable; }));
  EXPECT_TRUE(ScreenShowsPicture());
}

// Destroying the window leaves no child window, no thread and no open
// connection behind, whichever thread destroys it.
TEST_F(NativeX11, DestroyLeavesNothingBehind) {
  for (bool fromItsOwnThread : {false, true}) {
    SCOPED_TRACE(fromItsOwnThread);
    Open();
    EXPECT_EQ(HostChildren().size(), 1u);
    EXPECT_GT(Threads(), baseThreads_);
    EXPECT_GT(OpenFiles(), baseFiles_);
    if (fromItsOwnThread) {
      // The job may run before Wake returns (the pump may be awake already):
      // it waits until this thread is done with the window, and says when
      // the window is gone, so that this thread never touches it again
      // before that.
      std::atomic<bool> woken{false};
      std::promise<void> gone;
      client_.Post([&] {
        while (!woken.load()) std::this_thread::yield();
        window_.reset();
        gone.set_value();
      });
      window_->Wake();
      woken.store(true);
      ASSERT_EQ(gone.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    } else {
      window_.reset();
    }
    EXPECT_TRUE(Eventually([&] { return Threads() == baseThreads_ && OpenFiles() == baseFiles_; }))
        << Threads() << " threads, " << OpenFiles() << " files";
    XSync(display_, False);
    EXPECT_TRUE(Eventually([&] { return HostChildren().empty(); }));
  }
}

int gTestHandlerCalls = 0;
int TestHandler(Display*, XErrorEvent*) {
  ++gTestHandlerCalls;
  return 0;
}

// A host may destroy its window before the editor's; X errors on our own
// connection must not reach the host's error handler (nor exit), and the
// host's handler is back in place once our last window has gone.
TEST_F(NativeX11, SurvivesTheHostWindowGoingFirst) {
  XSetErrorHandler(TestHandler);
  Open();
  XDestroyWindow(display_, host_);
  host_ = 0;
  XSync(display_, False);
  window_->SetPosition(5, 5);
  window_->SetVisible(false);
  // A job queued behind them runs once the pump has sent both requests to
  // the server, which refuses them.
  OnGui([] { return 0; });
  window_.reset();
  EXPECT_EQ(gTestHandlerCalls, 0);
  EXPECT_EQ(XSetErrorHandler(nullptr), &TestHandler);
  EXPECT_TRUE(testx::ThreadsBackTo(baseThreads_));
  EXPECT_EQ(OpenFiles(), baseFiles_);
}

TEST_F(NativeX11, NoWindowWithoutAValidParent) {
  EXPECT_EQ(TNativeWindow::Create(client_, nullptr), nullptr);
  // An id that names no window: the server refuses, the process goes on.
  EXPECT_EQ(TNativeWindow::Create(client_, reinterpret_cast<void*>(uintptr_t{0x1fffffe})), nullptr);
  EXPECT_EQ(Threads(), baseThreads_);
  EXPECT_EQ(OpenFiles(), baseFiles_);
}

// Xvfb runs at 120 pixels per inch (its screen's size in millimetres says
// so); an Xft.dpi resource, as desktops set it, takes precedence.
TEST_F(NativeX11, ScreenPixelsPerInch) {
  EXPECT_EQ(NativeScreenPixelsPerInch(), 120);
  const Window root = DefaultRootWindow(display_);
  const std::string resources = "Xft.antialias:\t1\nXft.dpi:\t144\n";
  XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display_, False);
  EXPECT_EQ(NativeScreenPixelsPerInch(), 144);
  XDeleteProperty(display_, root, XA_RESOURCE_MANAGER);
  XSync(display_, False);
  EXPECT_EQ(NativeScreenPixelsPerInch(), 120);

  const std::string saved = getenv("DISPLAY");
  setenv("DISPLAY", ":9999", 1);
  EXPECT_EQ(NativeScreenPixelsPerInch(), 0);
  EXPECT_EQ(TNativeWindow::Create(client_, reinterpret_cast<void*>(static_cast<uintptr_t>(host_))), nullptr);
  setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  gXvfb = new testx::XvfbEnvironment({"-dpi", "120"});
  ::testing::AddGlobalTestEnvironment(gXvfb);
  return RUN_ALL_TESTS();
}
