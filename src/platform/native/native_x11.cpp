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
  int shift = 0;
  int bits = 0;
  void From(unsigned long mask) {
    shift = 0;
    bits = 0;
    if (mask == 0) return;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    while (mask & 1) {
      mask >>= 1;
      ++bits;
    }
  }
  unsigned long Place(uint8_t v) const {
    if (bits <= 0) return 0;
    const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(v) << (bits - 8) : v >> (8 - bits);
    return scaled << shift;
  }
};

// ------------------------------------------------------------------- pump

enum : uint32_t { kRequestVisible = 1, kRequestPosition = 2 };

// Everything the pump thread works with. The window object owns it and
// frees it after joining the thread; a window destroyed from its own pump
// thread (from inside a queued job) leaves it to the thread, which closes
// the connection and frees it on its way out.
struct Pump {
  TNativeClient* client = nullptr;
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  Channel red, green, blue;
  unsigned long opaque = 0;  // bits outside the colour masks (alpha): all set
  bool direct32 = false;     // 32 bits per pixel in the machine's byte order
  int wakeFd = -1;
  bool mapped = false;
  bool gone = false;  // the server destroyed our window (with its parent)
  int32_t scale = 1;  // window pixels per pixel of the root
  // The last press of the left button, for telling a double click.
  Time lastPress = 0;
  int lastPressX = 0, lastPressY = 0;
  bool lastPressValid = false;

  std::atomic<bool> stop{false};
  std::atomic<bool> orphaned{false};  // destroyed from the pump thread itself
  std::atomic<std::thread::id> guiThread{};
  std::atomic<uint32_t> requests{0};
  std::atomic<bool> wantVisible{false};
  std::atomic<uint64_t> wantPosition{0};

  ~Pump() { Close(); }

  void Close() {
    if (display) {
      if (image) XDestroyImage(image);  // frees the pixel buffer too
      image = nullptr;
      if (gc) XFreeGC(display, gc);
      gc = nullptr;
      if (window && !gone) XDestroyWindow(display, window);
      window = 0;
      XSync(display, False);
      Display* d = display;
      display = nullptr;
      XCloseDisplay(d);
      ReleaseDisplay(d);
    }
    if (wakeFd >= 0) close(wakeFd);
    wakeFd = -1;
  }

  void Wake() noexcept {
    const uint64_t one = 1;
    // Non-blocking: when the counter is saturated a wake-up is pending anyway.
    [[maybe_unused]] const ssize_t n = write(wakeFd, &one, sizeof one);
  }

  bool MakeImage(int32_t width, int32_t height) {
    if (image) XDestroyImage(image);
    image = nullptr;
    if (width <= 0 || height <= 0) return true;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(display, window, &attrs)) return false;
    Visual* visual = attrs.visual;
    red.From(visual->red_mask);
    green.From(visual->green_mask);
    blue.From(visual->blue_mask);
    const unsigned long depthMask = attrs.depth >= 32 ? 0xFFFFFFFFul : (1ul << attrs.depth) - 1;
    opaque = depthMask & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
    image = XCreateImage(display, visual, static_cast<unsigned>(attrs.depth), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!image) return false;
    image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line) * height, 1));
    if (!image->data) {
      XDestroyImage(image);
      image = nullptr;
      return false;
    }
    const int machineOrder = [] {
      const uint16_t probe = 1;
      uint8_t first;
      std::memcpy(&first, &probe, 1);
      return first ? LSBFirst : MSBFirst;
    }();
    direct32 = image->bits_per_pixel == 32 && image->byte_order == machineOrder;
    return true;
  }

  // Converts part of the picture into the image.
  void Convert(const TBitmap& picture, const TRect& r) {
    const int32_t w = picture.Width();
    const std::vector<TColor>& px = picture.Pixels();
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      const TColor* src = px.data() + static_cast<size_t>(y) * w;
      if (direct32) {
        auto* dst = reinterpret_cast<uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
        for (int32_t x = r.Left; x < r.Right; ++x) {
          const TColor c = src[x];
          dst[x] = static_cast<uint32_t>(red.Place(RedOf(c)) | green.Place(GreenOf(c)) | blue.Place(BlueOf(c)) |
                                         opaque);
        }
      } else {
        for (int32_t x = r.Left; x < r.Right; ++x) {
          const TColor c = src[x];
          XPutPixel(image, x, y, red.Place(RedOf(c)) | green.Place(GreenOf(c)) | blue.Place(BlueOf(c)) | opaque);
        }
      }
    }
  }

  void Put(const TRect& r) {
    if (!image || !mapped || gone) return;
    const TRect area = r.Intersect({0, 0, image->width, image->height});
    if (area.Empty()) return;
    XPutImage(display, window, gc, image, area.Left, area.Top, area.Left, area.Top,
              static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()));
  }

  // Brings the image and the window to the root's size, painting it whole.
  void FollowSize(TWinControl& root) {
    const int32_t w = root.Width() * scale, h = root.Height() * scale;
    const bool same = image ? (image->width == w && image->height == h) : (w <= 0 || h <= 0);
    if (same) return;
    if (w > 0 && h > 0 && !gone) XResizeWindow(display, window, static_cast<unsigned>(w), static_cast<unsigned>(h));
    MakeImage(w, h);
    root.InvalidateRect(root.ClientRect());
  }

  // After every event or wake-up: the client's jobs, the root's invalid
  // area, the damage to the screen. False when the window was destroyed
  // from inside the jobs (the client is gone then).
  bool Step() {
    client->RunPendingJobs();
    if (stop.load()) return false;
    TWinControl& root = client->NativeRoot();
    FollowSize(root);
    root.UpdateInvalid();
    const TRect logical = root.TakeDamage();
    const TRect damage{logical.Left * scale, logical.Top * scale, logical.Right * scale, logical.Bottom * scale};
    if (image && !damage.Empty()) {
      TBitmap& picture = root.Picture();
      const TRect area = damage.Intersect({0, 0, std::min(image->width, picture.Width()),
                                           std::min(image->height, picture.Height())});
      if (!area.Empty()) {
        Convert(picture, area);
        Put(area);
      }
    }
    return true;
  }

  void TakeRequests() {
    const uint32_t req = requests.exchange(0);
    if (gone) return;
    if (req & kRequestPosition) {
      const uint64_t p = wantPosition.load();
      XMoveWindow(display, window, static_cast<int32_t>(p >> 32), static_cast<int32_t>(p & 0xFFFFFFFFu));
    }
    if (req & kRequestVisible) {
      if (wantVisible.load()) XMapWindow(display, window);
      else {
        XUnmapWindow(display, window);
        mapped = false;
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
    TWinControl& root = client->NativeRoot();
    switch (ev.type) {
      case Expose: {
        // The image already holds the picture; only put it back.
        Put({ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height});
        break;
      }
      case MapNotify: mapped = true; break;
      case UnmapNotify: mapped = false; break;
      case DestroyNotify:
        if (ev.xdestroywindow.window == window) {
          gone = true;
          mapped = false;
        }
        break;
      case ButtonPress: {
        const int32_t x = Unscale(ev.xbutton.x, scale), y = Unscale(ev.xbutton.y, scale);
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
          root.HandleMouseUp(b, Shift(ev.xbutton.state) & ~flag, Unscale(ev.xbutton.x, scale),
                             Unscale(ev.xbutton.y, scale));
        break;
      }
      case LeaveNotify:
        // Grabs and their ends also cross; a drag goes on through the grab.
        if (ev.xcrossing.mode == NotifyNormal) root.HandleMouseLeave();
        break;
      case MotionNotify: {
        // Only the newest position of a run of moves matters (never past a
        // press or release, whose order counts).
        while (XEventsQueued(display, QueuedAlready) > 0) {
          XEvent next;
          XPeekEvent(display, &next);
          if (next.type != MotionNotify || next.xmotion.window != window) break;
          XNextEvent(display, &ev);
        }
        root.HandleMouseMove(Shift(ev.xmotion.state), Unscale(ev.xmotion.x, scale), Unscale(ev.xmotion.y, scale));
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
    const bool twice = lastPressValid && e.time - lastPress <= kDoubleClickTime &&
                       std::abs(e.x - lastPressX) <= kDoubleClickSlop && std::abs(e.y - lastPressY) <= kDoubleClickSlop;
    lastPressValid = !twice;
    lastPress = e.time;
    lastPressX = e.x;
    lastPressY = e.y;
    return twice ? ssDouble : 0;
  }

  void Run() {
    guiThread.store(std::this_thread::get_id());
    MaskFloatingPointExceptions();
    {
      TWinControl& root = client->NativeRoot();
      root.InvalidateRect(root.ClientRect());
    }
    const int xfd = ConnectionNumber(display);
    while (!stop.load()) {
      if (!Step()) break;
      TakeRequests();
      XFlush(display);
      if (XPending(display) == 0) {
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // The client's own next moment (a lingering read-out) ends the wait.
        if (poll(fds, 2, client->NextTimeoutMs()) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
          uint64_t count;
          [[maybe_unused]] const ssize_t n = read(wakeFd, &count, sizeof count);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) break;  // the server went away
      }
      if (stop.load()) break;
      TakeRequests();
      while (!stop.load() && XPending(display) > 0) {
        XEvent ev;
        XNextEvent(display, &ev);
        Handle(ev);
        if (stop.load() || !Step()) break;
      }
    }
    // A window destroyed from inside its own jobs could not join this
    // thread; it left the connection for the thread to close.
    if (orphaned.load()) delete this;
  }
};

class TX11Window final : public TNativeWindow {
 public:
  explicit TX11Window(std::unique_ptr<Pump> pump) : pump_(pump.release()) {}

  ~TX11Window() override {
    pump_->stop.store(true);
    pump_->Wake();
    if (thread_.joinable() && std::this_thread::get_id() == thread_.get_id()) {
      // Destroyed from a job of its own pump: the thread cannot be joined
      // from here, so it closes the connection itself on its way out.
      pump_->client = nullptr;
      pump_->orphaned.store(true);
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

  void* Handle() const noexcept override { return reinterpret_cast<void*>(static_cast<uintptr_t>(pump_->window)); }

  void SetVisible(bool visible) override {
    pump_->wantVisible.store(visible);
    pump_->requests.fetch_or(kRequestVisible);
    pump_->Wake();
  }

  void SetPosition(int32_t left, int32_t top) override {
    pump_->wantPosition.store((static_cast<uint64_t>(static_cast<uint32_t>(left)) << 32) |
                              static_cast<uint32_t>(top));
    pump_->requests.fetch_or(kRequestPosition);
    pump_->Wake();
  }

  void Wake() noexcept override { pump_->Wake(); }

  bool OnGuiThread() const noexcept override { return pump_->guiThread.load() == std::this_thread::get_id(); }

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
  pump->client = &client;
  pump->display = XOpenDisplay(nullptr);
  if (!pump->display) return nullptr;
  Display* d = pump->display;
  AdoptDisplay(d);
  pump->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (pump->wakeFd < 0) return nullptr;
  fcntl(ConnectionNumber(d), F_SETFD, FD_CLOEXEC);

  TWinControl& root = client.NativeRoot();
  const Window parentWindow = static_cast<Window>(reinterpret_cast<uintptr_t>(parent));
  pump->scale = ScaleFor(d, parentWindow);
  client.SetNativeScale(pump->scale);
  const int32_t w = root.Width() > 0 ? root.Width() * pump->scale : 1;
  const int32_t h = root.Height() > 0 ? root.Height() * pump->scale : 1;

  const unsigned long since = NextRequest(d);
  XSetWindowAttributes attrs{};
  // No background: nothing is erased before our picture is put.
  attrs.background_pixmap = None;
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ButtonMotionMask |
                     LeaveWindowMask | StructureNotifyMask;
  pump->window = XCreateWindow(d, parentWindow, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWBackPixmap | CWEventMask, &attrs);
  XSync(d, False);
  if (FailedSince(d, since)) {
    pump->window = 0;  // nothing was made
    return nullptr;
  }
  pump->gc = XCreateGC(d, pump->window, 0, nullptr);
  if (!pump->MakeImage(root.Width() * pump->scale, root.Height() * pump->scale)) return nullptr;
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
