/*
 * Shows the text, then ends the process through std::exit, so static destructors and atexit
 * handlers still run.
 */
#include "platform/fatal.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tw {

void FatalMessage(const char* text) noexcept {
#if defined(_WIN32)
  MessageBoxA(nullptr, text, "Throngwell", MB_OK | MB_ICONERROR | MB_TASKMODAL);
#else
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
#endif
  std::exit(1);
}

}  // namespace tw
