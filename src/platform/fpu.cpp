#include "platform/fpu.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TW_HAVE_SSE 1
#endif

namespace tw {

void MaskFloatingPointExceptions() noexcept {
#if defined(__i386__)
  // 0x133F: all exceptions masked, extended precision, round to nearest.
  unsigned short cw = 0x133F;
  __asm__ __volatile__("fldcw %0" : : "m"(cw));
#endif
#if defined(TW_HAVE_SSE)
  // The six mask bits of MXCSR are 7..12 (0x1F80). Rounding stays at the
  // default round-to-nearest-even, and flush-to-zero stays off.
  _mm_setcsr(_mm_getcsr() | 0x1F80u);
#endif
}

void ClearFloatingPointExceptionFlags() noexcept {
#if defined(__i386__)
  __asm__ __volatile__("fnclex");
#endif
#if defined(TW_HAVE_SSE)
  _mm_setcsr(_mm_getcsr() & ~0x3Fu);  // the six status bits 0..5
#endif
}

}  // namespace tw
