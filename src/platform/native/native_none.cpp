// Builds without a native window layer: every editor stays headless. The
// Win32 and X11 backends define TW_HAVE_WIN32_WINDOW or TW_HAVE_X11 when they
// are built; until one is, the library links and its editor is drawn off
// screen only.
#include "platform/native/native_window.h"

#if !defined(TW_HAVE_WIN32_WINDOW) && !defined(TW_HAVE_X11)

namespace tw {

std::unique_ptr<TNativeWindow> TNativeWindow::Create(TNativeClient& /*client*/, void* /*parent*/) {
  return nullptr;
}

int32_t NativeScreenPixelsPerInch() noexcept { return 0; }

}  // namespace tw

#endif
