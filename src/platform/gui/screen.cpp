/*
 * Creates the process's one screen object on the first call.
 */
#include "platform/gui/screen.h"

namespace tw {

TScreen& Screen() noexcept {
  static TScreen screen;
  return screen;
}

}  // namespace tw
