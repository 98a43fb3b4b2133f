// Builds without a native window layer: every editor stays headless.
#include "platform/native/native_window.h"

#if !defined(TW_HAVE_WIN32_WINDOW) && !defined(TW_HAVE_X11)

namespace tw {

std::unique_ptr<TNativeWindow> TNativeWindow::Create(TNativeClient& /*client*/, void* /*parent*/) {
  return nullptr;
}

int32_t NativeScreenPixelsPerInch() noexcept { return 0; }

}  // namespace tw

#endif
