// The X11 backend: a child window of the host's window, on a display
// connection of its own, pumped by a thread of its own.
//
// Why a thread: an X11 host has no message loop that it shares with a
// plug-in, and the DLL's design (the host's own loop delivers the window's
// messages) has no counterpart here. Some hosts call an idle function, some
// do not (the bare exports have none). So each window owns one pump thread,
// started by Create and stopped and joined by the destructor: when the last
// editor window is gone, no thread and no connection of ours is left, and
// the library can be unloaded. Only the pump thread touches the connection
// and the client (the form); other threads hand it requests through atomics
// and wake it through an eventfd, which never waits.
//
// Pixels: the window keeps an XImage copy of the root's picture. After every
// event or wake-up the client runs its queued jobs, the root paints its
// invalid area, and the damaged rectangle is converted into the image and
// put on the window. Expose events put the image's exposed part again.
#include "platform/native/native_window.h"

#if defined(TW_HAVE_X11)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <map>
#include <thread>

#include "platform/fpu.h"
#include "platform/gui/controls.h"

namespace tw {
namespace {

// ---------------------------------------------------------------- X errors
//
// Xlib reports protocol errors to one process-wide handler whose default
// exits the process. A host may destroy its window (and with it ours) before
// it destroys the editor, and a host may pass a window id that does not
// exist: neither may take the host down. While any of our connections is
// open, a handler of ours is installed; it swallows errors on our
// connections, remembers them, and passes everything else to the handler it
// replaced. It is removed with the last connection, so nothing of ours stays
// behind when the library unloads.

using ErrorHandler = int (*)(Display*, XErrorEvent*);

std::mutex gErrorMutex;
// Our connections, each with the serial of its latest failed request.
std::map<Display*, unsigned long> gOurDisplays;
ErrorHandler gPreviousHandler = nullptr;

int OurErrorHandler(Display* display, XErrorEvent* event) {
  ErrorHandler previous;
  {
    std::lock_guard<std::mutex> lock(gErrorMutex);
    const auto ours = gOurDisplays.find(display);
    if (ours != gOurDisplays.end()) {
      ours->second = event->serial;
      return 0;
    }
    previous = gPreviousHandler;
  }
  return previous ? previous(display, event) : 0;
}

void AdoptDisplay(Display* display) {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  if (gOurDisplays.empty()) gPreviousHandler = XSetErrorHandler(OurErrorHandler);
  gOurDisplays[display] = 0;
}

void ReleaseDisplay(Display* display) {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  gOurDisplays.erase(display);
  if (!gOurDisplays.empty()) return;
  const ErrorHandler current = XSetErrorHandler(gPreviousHandler);
  // Someone installed a handler of their own after ours: keep theirs.
  if (current != OurErrorHandler) XSetErrorHandler(current);
  gPreviousHandler = nullptr;
}

// Whether a request sent on `display` after serial `since` failed (the
// caller has synced).
bool FailedSince(Display* display, unsigned long since) {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  const auto ours = gOurDisplays.find(display);
  return ours != gOurDisplays.end() && ours->second >= since;
}

// -------------------------------------------------------- pixel conversion

// One channel of a TrueColor visual: where its bits are and how many.
struct Channel {
  int Shift = 0;
  int Bits = 0;
  void From(unsigned long mask) {
    Shift = 0;
    Bits = 0;
    if (mask == 0) return;
    while (!(mask & 1)) {
      mask >>= 1;
      ++Shift;
    }
    while (mask & 1) {
      mask >>= 1;
      ++Bits;
    }
  }
  unsigned long Place(uint8_t v) const {
    if (Bits <= 0) return 0;
    const unsigned long scaled = Bits >= 8 ? static_cast<unsigned long>(v) << (Bits - 8) : v >> (8 - Bits);
    return scaled << Shift;
  }
};

// ------------------------------------------------------------------- pump

enum : uint32_t { kRequestVisible = 1, kRequestPosition = 2 };

// Everything the pump thread works with. The window object owns it and
// frees it after joining the thread; a window destroyed from its own pump
// thread (from inside a queued job) leaves it to the thread, which closes
// the connection and frees it on its way out.
struct Pump {
  TNativeClient* Client = nullptr;
  Display* Connection = nullptr;
  Window XWindow = 0;
  GC Gc = nullptr;
  XImage* Image = nullptr;
  Channel Red, Green, Blue;
  unsigned long Opaque = 0;  // bits outside the colour masks (alpha): all set
  bool Direct32 = false;     // 32 bits per pixel in the machine's byte order
  int WakeFd = -1;
  bool Mapped = false;
  bool Gone = false;  // the server destroyed our window (with its parent)
  int32_t Scale = 1;  // window pixels per pixel of the root
  // The last press of the left button, for telling a double click.
  Time LastPress = 0;
  int LastPressX = 0, LastPressY = 0;
  bool LastPressValid = false;

  std::atomic<bool> Stop{false};
  std::atomic<bool> Orphaned{false};  // destroyed from the pump thread itself
  std::atomic<std::thread::id> GuiThread{};
  std::atomic<uint32_t> Requests{0};
  std::atomic<bool> WantVisible{false};
  std::atomic<uint64_t> WantPosition{0};

  ~Pump() { Close(); }

  void Close() {
    if (Connection) {
      if (Image) XDestroyImage(Image);  // frees the pixel buffer too
      Image = nullptr;
      if (Gc) XFreeGC(Connection, Gc);
      Gc = nullptr;
      if (XWindow && !Gone) XDestroyWindow(Connection, XWindow);
      XWindow = 0;
      XSync(Connection, False);
      Display* d = Connection;
      Connection = nullptr;
      XCloseDisplay(d);
      ReleaseDisplay(d);
    }
    if (WakeFd >= 0) close(WakeFd);
    WakeFd = -1;
  }

  void Wake() noexcept {
    const uint64_t one = 1;
    // Non-blocking: when the counter is saturated a wake-up is pending anyway.
    [[maybe_unused]] const ssize_t n = write(WakeFd, &one, sizeof one);
  }

  bool MakeImage(int32_t width, int32_t height) {
    if (Image) XDestroyImage(Image);
    Image = nullptr;
    if (width <= 0 || height <= 0) return true;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(Connection, XWindow, &attrs)) return false;
    Visual* visual = attrs.visual;
    Red.From(visual->red_mask);
    Green.From(visual->green_mask);
    Blue.From(visual->blue_mask);
    const unsigned long depthMask = attrs.depth >= 32 ? 0xFFFFFFFFul : (1ul << attrs.depth) - 1;
    Opaque = depthMask & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
    Image = XCreateImage(Connection, visual, static_cast<unsigned>(attrs.depth), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!Image) return false;
    Image->data = static_cast<char*>(std::calloc(static_cast<size_t>(Image->bytes_per_line) * height, 1));
    if (!Image->data) {
      XDestroyImage(Image);
      Image = nullptr;
      return false;
    }
    const int machineOrder = [] {
      const uint16_t probe = 1;
      uint8_t first;
      std::memcpy(&first, &probe, 1);
      return first ? LSBFirst : MSBFirst;
    }();
    Direct32 = Image->bits_per_pixel == 32 && Image->byte_order == machineOrder;
    return true;
  }

  // Converts part of the picture into the image.
  void Convert(const TBitmap& picture, const TRect& r) {
    const int32_t w = picture.Width();
    const std::vector<TColor>& px = picture.Pixels();
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      const TColor* src = px.data() + static_cast<size_t>(y) * w;
      if (Direct32) {
        auto* dst = reinterpret_cast<uint32_t*>(Image->data + static_cast<size_t>(y) * Image->bytes_per_line);
        for (int32_t x = r.Left; x < r.Right; ++x) {
          const TColor c = src[x];
          dst[x] =
              static_cast<uint32_t>(Red.Place(RedOf(c)) | Green.Place(GreenOf(c)) | Blue.Place(BlueOf(c)) | Opaque);
        }
      } else {
        for (int32_t x = r.Left; x < r.Right; ++x) {
          const TColor c = src[x];
          XPutPixel(Image, x, y, Red.Place(RedOf(c)) | Green.Place(GreenOf(c)) | Blue.Place(BlueOf(c)) | Opaque);
        }
      }
    }
  }

  void Put(const TRect& r) {
    if (!Image || !Mapped || Gone) return;
    const TRect area = r.Intersect({0, 0, Image->width, Image->height});
    if (area.Empty()) return;
    XPutImage(Connection, XWindow, Gc, Image, area.Left, area.Top, area.Left, area.Top,
              static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()));
  }

  // Brings the image and the window to the root's size, painting it whole.
  void FollowSize(TWinControl& root) {
    const int32_t w = root.Width() * Scale, h = root.Height() * Scale;
    const bool same = Image ? (Image->width == w && Image->height == h) : (w <= 0 || h <= 0);
    if (same) return;
    if (w > 0 && h > 0 && !Gone) XResizeWindow(Connection, XWindow, static_cast<unsigned>(w), static_cast<unsigned>(h));
    MakeImage(w, h);
    root.InvalidateRect(root.ClientRect());
  }

  // After every event or wake-up: the client's jobs, the root's invalid
  // area, the damage to the screen. False when the window was destroyed
  // from inside the jobs (the client is gone then).
  bool Step() {
    Client->RunPendingJobs();
    if (Stop.load()) return false;
    TWinControl& root = Client->NativeRoot();
    FollowSize(root);
    root.UpdateInvalid();
    const TRect logical = root.TakeDamage();
    const TRect damage{logical.Left * Scale, logical.Top * Scale, logical.Right * Scale, logical.Bottom * Scale};
    if (Image && !damage.Empty()) {
      TBitmap& picture = root.Picture();
      const TRect area =
          damage.Intersect({0, 0, std::min(Image->width, picture.Width()), std::min(Image->height, picture.Height())});
      if (!area.Empty()) {
        Convert(picture, area);
        Put(area);
      }
    }
    return true;
  }

  void TakeRequests() {
    const uint32_t req = Requests.exchange(0);
    if (Gone) return;
    if (req & kRequestPosition) {
      const uint64_t p = WantPosition.load();
      XMoveWindow(Connection, XWindow, static_cast<int32_t>(p >> 32), static_cast<int32_t>(p & 0xFFFFFFFFu));
    }
    if (req & kRequestVisible) {
      if (WantVisible.load()) XMapWindow(Connection, XWindow);
      else {
        XUnmapWindow(Connection, XWindow);
        Mapped = false;
      }
    }
  }

  static TShiftState Shift(unsigned int state) {
    TShiftState s = 0;
    if (state & ShiftMask) s |= ssShift;
    if (state & ControlMask) s |= ssCtrl;
    if (state & Mod1Mask) s |= ssAlt;
    if (state & Button1Mask) s |= ssLeft;
    if (state & Button2Mask) s |= ssMiddle;
    if (state & Button3Mask) s |= ssRight;
    return s;
  }

  // Buttons 1, 2, 3; the wheel (4..7) and extra buttons are not mouse
  // buttons to the form: 4 and 5 are the wheel's notches away from and
  // towards the user, 6 and 7 its sideways tilt, which no control uses.
  static bool Button(unsigned int button, TMouseButton& b, TShiftState& flag) {
    switch (button) {
      case Button1: b = TMouseButton::mbLeft; flag = ssLeft; return true;
      case Button2: b = TMouseButton::mbMiddle; flag = ssMiddle; return true;
      case Button3: b = TMouseButton::mbRight; flag = ssRight; return true;
      default: return false;
    }
  }

  void Handle(XEvent& ev) {
    TWinControl& root = Client->NativeRoot();
    switch (ev.type) {
      case Expose: {
        // The image already holds the picture; only put it back.
        Put({ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height});
        break;
      }
      case MapNotify: Mapped = true; break;
      case UnmapNotify: Mapped = false; break;
      case DestroyNotify:
        if (ev.xdestroywindow.window == XWindow) {
          Gone = true;
          Mapped = false;
        }
        break;
      case ButtonPress: {
        const int32_t x = Unscale(ev.xbutton.x, Scale), y = Unscale(ev.xbutton.y, Scale);
        if (ev.xbutton.button == Button4 || ev.xbutton.button == Button5) {
          root.HandleMouseWheel(Shift(ev.xbutton.state), ev.xbutton.button == Button4 ? 1 : -1, x, y);
          break;
        }
        TMouseButton b;
        TShiftState flag;
        // A press reports the state before it: the form's press includes its
        // own button.
        if (Button(ev.xbutton.button, b, flag))
          root.HandleMouseDown(b, Shift(ev.xbutton.state) | flag | DoubleClick(ev.xbutton), x, y);
        break;
      }
      case ButtonRelease: {
        TMouseButton b;
        TShiftState flag;
        if (Button(ev.xbutton.button, b, flag))
          root.HandleMouseUp(b, Shift(ev.xbutton.state) & ~flag, Unscale(ev.xbutton.x, Scale),
                             Unscale(ev.xbutton.y, Scale));
        break;
      }
      case LeaveNotify:
        // Grabs and their ends also cross; a drag goes on through the grab.
        if (ev.xcrossing.mode == NotifyNormal) root.HandleMouseLeave();
        break;
      case MotionNotify: {
        // Only the newest position of a run of moves matters (never past a
        // press or release, whose order counts).
        while (XEventsQueued(Connection, QueuedAlready) > 0) {
          XEvent next;
          XPeekEvent(Connection, &next);
          if (next.type != MotionNotify || next.xmotion.window != XWindow) break;
          XNextEvent(Connection, &ev);
        }
        root.HandleMouseMove(Shift(ev.xmotion.state), Unscale(ev.xmotion.x, Scale), Unscale(ev.xmotion.y, Scale));
        break;
      }
      default: break;
    }
  }

  // X11 has no double click: a left press within kDoubleClickTime of the
  // last one and a few pixels from it is one (a third press starts over).
  static constexpr Time kDoubleClickTime = 400;  // ms, the usual desktop setting
  static constexpr int kDoubleClickSlop = 4;     // window pixels
  TShiftState DoubleClick(const XButtonEvent& e) {
    if (e.button != Button1) return 0;
    const bool twice = LastPressValid && e.time - LastPress <= kDoubleClickTime &&
                       std::abs(e.x - LastPressX) <= kDoubleClickSlop && std::abs(e.y - LastPressY) <= kDoubleClickSlop;
    LastPressValid = !twice;
    LastPress = e.time;
    LastPressX = e.x;
    LastPressY = e.y;
    return twice ? ssDouble : 0;
  }

  void Run() {
    GuiThread.store(std::this_thread::get_id());
    MaskFloatingPointExceptions();
    {
      TWinControl& root = Client->NativeRoot();
      root.InvalidateRect(root.ClientRect());
    }
    const int xfd = ConnectionNumber(Connection);
    while (!Stop.load()) {
      if (!Step()) break;
      TakeRequests();
      XFlush(Connection);
      if (XPending(Connection) == 0) {
        pollfd fds[2] = {{xfd, POLLIN, 0}, {WakeFd, POLLIN, 0}};
        // The client's own next moment (a lingering read-out) ends the wait.
        if (poll(fds, 2, Client->NextTimeoutMs()) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
          uint64_t count;
          [[maybe_unused]] const ssize_t n = read(WakeFd, &count, sizeof count);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) break;  // the server went away
      }
      if (Stop.load()) break;
      TakeRequests();
      while (!Stop.load() && XPending(Connection) > 0) {
        XEvent ev;
        XNextEvent(Connection, &ev);
        Handle(ev);
        if (Stop.load() || !Step()) break;
      }
    }
    // A window destroyed from inside its own jobs could not join this
    // thread; it left the connection for the thread to close.
    if (Orphaned.load()) delete this;
  }
};

class TX11Window final : public TNativeWindow {
 public:
  explicit TX11Window(std::unique_ptr<Pump> pump) : pump_(pump.release()) {}

  ~TX11Window() override {
    pump_->Stop.store(true);
    pump_->Wake();
    if (thread_.joinable() && std::this_thread::get_id() == thread_.get_id()) {
      // Destroyed from a job of its own pump: the thread cannot be joined
      // from here, so it closes the connection itself on its way out.
      pump_->Client = nullptr;
      pump_->Orphaned.store(true);
      thread_.detach();
      return;
    }
    if (thread_.joinable()) thread_.join();
    delete pump_;
  }

  void Start() {
    Pump* pump = pump_;
    thread_ = std::thread([pump] { pump->Run(); });
  }

  void* Handle() const noexcept override { return reinterpret_cast<void*>(static_cast<uintptr_t>(pump_->XWindow)); }

  void SetVisible(bool visible) override {
    pump_->WantVisible.store(visible);
    pump_->Requests.fetch_or(kRequestVisible);
    pump_->Wake();
  }

  void SetPosition(int32_t left, int32_t top) override {
    pump_->WantPosition.store((static_cast<uint64_t>(static_cast<uint32_t>(left)) << 32) | static_cast<uint32_t>(top));
    pump_->Requests.fetch_or(kRequestPosition);
    pump_->Wake();
  }

  void Wake() noexcept override { pump_->Wake(); }

  bool OnGuiThread() const noexcept override { return pump_->GuiThread.load() == std::this_thread::get_id(); }

 private:
  Pump* pump_;
  std::thread thread_;
};

// The resolution of a display: Xft.dpi from its resource database, as the
// desktop sets it, else its size in pixels and millimetres.
int32_t PixelsPerInchOf(Display* d) {
  int32_t ppi = 0;
  if (const char* resources = XResourceManagerString(d)) {
    XrmInitialize();
    if (XrmDatabase db = XrmGetStringDatabase(resources)) {
      char* type = nullptr;
      XrmValue value{};
      if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const double dpi = std::strtod(value.addr, nullptr);
        if (dpi > 0 && dpi < 10000) ppi = static_cast<int32_t>(std::lround(dpi));
      }
      XrmDestroyDatabase(db);
    }
  }
  if (ppi == 0) {
    const int screen = DefaultScreen(d);
    const int mm = DisplayWidthMM(d, screen);
    if (mm > 0) ppi = static_cast<int32_t>(std::lround(DisplayWidth(d, screen) * 25.4 / mm));
  }
  return ppi;
}

// The scale the window draws at: what the host asked for through the
// _THRONGWELL_SCALE property of its window (our LV2 UI passes on the host's
// ui:scaleFactor so), else the desktop's GDK_SCALE, else 2 from 144 dpi up.
int32_t ScaleFor(Display* d, Window parent) {
  const Atom property = XInternAtom(d, "_THRONGWELL_SCALE", True);
  if (property != None) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool got = XGetWindowProperty(d, parent, property, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                        &after, &data) == Success;
    long value = 0;
    if (got && data && type == XA_CARDINAL && format == 32 && items == 1) value = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    if (value >= 1 && value <= 4) return static_cast<int32_t>(value);
  }
  if (const char* gdk = std::getenv("GDK_SCALE")) {
    const long value = std::strtol(gdk, nullptr, 10);
    if (value >= 1 && value <= 4) return static_cast<int32_t>(value);
  }
  return ScaleForPixelsPerInch(PixelsPerInchOf(d));
}

}  // namespace

std::unique_ptr<TNativeWindow> TNativeWindow::Create(TNativeClient& client, void* parent) {
  if (parent == nullptr) return nullptr;
  XInitThreads();
  auto pump = std::make_unique<Pump>();
  pump->Client = &client;
  pump->Connection = XOpenDisplay(nullptr);
  if (!pump->Connection) return nullptr;
  Display* d = pump->Connection;
  AdoptDisplay(d);
  pump->WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (pump->WakeFd < 0) return nullptr;
  fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);

  TWinControl& root = client.NativeRoot();
  const Window parentWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
  pump->Scale = ScaleFor(d, parentWindow);
  client.SetNativeScale(pump->Scale);
  const int32_t w = root.Width() > 0 ? root.Width() * pump->Scale : 1;
  const int32_t h = root.Height() > 0 ? root.Height() * pump->Scale : 1;

  const unsigned long since = NextRequest(d);
  XSetWindowAttributes attrs{};
  // No background: nothing is erased before our picture is put.
  attrs.background_pixmap = None;
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask |
                     LeaveWindowMask | StructureNotifyMask;
  pump->XWindow = XCreateWindow(d, parentWindow, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attrs);
  XSync(d, False);
  if (FailedSince(d, since)) {
    pump->XWindow = 0;  // nothing was made
    return nullptr;
  }
  pump->Gc = XCreateGC(d, pump->XWindow, 0, nullptr);
  if (!pump->MakeImage(root.Width() * pump->Scale, root.Height() * pump->Scale)) return nullptr;
  XFlush(d);

  auto window = std::make_unique<TX11Window>(std::move(pump));
  window->Start();
  return window;
}

int32_t NativeScreenPixelsPerInch() noexcept {
  XInitThreads();
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  const int32_t ppi = PixelsPerInchOf(d);
  XCloseDisplay(d);
  return ppi;
}

}  // namespace tw

#endif
