#include "platform/fpu.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TW_HAVE_SSE 1
#endif

namespace tw {
namespace {

#if defined(TW_HAVE_SSE)
constexpr uint32_t kSseMasks = 0x1F80u;                     // the six exception mask bits 7..12
constexpr uint32_t kSseMode = 0x0040u | 0x6000u | 0x8000u;  // DAZ, rounding, FTZ
#endif

#if defined(__i386__)
constexpr uint16_t kX87Mode = 0x0F00u;  // precision and rounding

uint16_t ReadX87ControlWord() noexcept {
  uint16_t cw = 0;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
void WriteX87ControlWord(uint16_t cw) noexcept { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
// Loading the control word drains the x87 unit; it mostly holds the value
// already.
void WriteX87ControlWordIfChanged(uint16_t was, uint16_t now) noexcept {
  if (now != was) WriteX87ControlWord(now);
}
constexpr uint16_t kX87Library = 0x133F;  // all masked, extended precision, to nearest

// The x87 exception flags (and the summary and stack-fault bits with them).
uint16_t ReadX87StatusWord() noexcept {
  uint16_t sw = 0;
  __asm__ __volatile__("fnstsw %0" : "=m"(sw));
  return sw;
}
#endif

#if defined(TW_HAVE_SSE)
// Writing MXCSR holds back the floating-point work after it; every export
// and every block comes here several times, and the register mostly holds
// the value already.
void WriteCsrIfChanged(uint32_t was, uint32_t now) noexcept {
  if (now != was) _mm_setcsr(now);
}
#endif

}  // namespace

void MaskFloatingPointExceptions() noexcept {
#if defined(__i386__)
  // 0x133F: all exceptions masked, extended precision, round to nearest.
  WriteX87ControlWordIfChanged(ReadX87ControlWord(), kX87Library);
#endif
#if defined(TW_HAVE_SSE)
  const uint32_t csr = _mm_getcsr();
  WriteCsrIfChanged(csr, csr | kSseMasks);
#endif
}

void ClearFloatingPointExceptionFlags() noexcept {
#if defined(__i386__)
  __asm__ __volatile__("fnclex");
#endif
#if defined(TW_HAVE_SSE)
  const uint32_t csr = _mm_getcsr();
  WriteCsrIfChanged(csr, csr & ~0x3Fu);  // the six status bits 0..5
#endif
}

FloatingPointMode CurrentFloatingPointMode() noexcept {
  FloatingPointMode m;
#if defined(TW_HAVE_SSE)
  m.Sse = _mm_getcsr() & kSseMode;
#endif
#if defined(__i386__)
  m.X87 = static_cast<uint16_t>(ReadX87ControlWord() & kX87Mode);
#endif
  return m;
}

void SetNearestRounding() noexcept {
#if defined(TW_HAVE_SSE)
  const uint32_t csr = _mm_getcsr();
  WriteCsrIfChanged(csr, csr & ~kSseMode);  // rounding field 00 is to nearest
#endif
#if defined(__i386__)
  // Precision field 11 (extended), rounding field 00 (to nearest).
  WriteX87ControlWord(static_cast<uint16_t>((ReadX87ControlWord() & ~kX87Mode) | 0x0300u));
#endif
}

void RestoreFloatingPointMode(const FloatingPointMode& mode) noexcept {
#if defined(TW_HAVE_SSE)
  const uint32_t csr = _mm_getcsr();
  WriteCsrIfChanged(csr, (csr & ~kSseMode) | (mode.Sse & kSseMode));
#endif
#if defined(__i386__)
  WriteX87ControlWord(static_cast<uint16_t>((ReadX87ControlWord() & ~kX87Mode) | (mode.X87 & kX87Mode)));
#endif
  (void)mode;
}

FloatingPointMode EnterLibraryMode() noexcept {
  FloatingPointMode m;
#if defined(TW_HAVE_SSE)
  const uint32_t csr = _mm_getcsr();
  m.Sse = csr & kSseMode;
  WriteCsrIfChanged(csr, (csr | kSseMasks) & ~kSseMode);
#endif
#if defined(__i386__)
  const uint16_t cw = ReadX87ControlWord();
  m.X87 = static_cast<uint16_t>(cw & kX87Mode);
  WriteX87ControlWordIfChanged(cw, kX87Library);  // masked, then extended precision and to nearest
#endif
  return m;
}

void LeaveLibraryMode(const FloatingPointMode& caller) noexcept {
#if defined(__i386__)
  // The SSE2 build leaves the x87 unit mostly idle: its flags are seldom up.
  if ((ReadX87StatusWord() & 0xFFu) != 0) __asm__ __volatile__("fnclex");
  const uint16_t cw = ReadX87ControlWord();
  WriteX87ControlWordIfChanged(cw, static_cast<uint16_t>((cw & ~kX87Mode) | (caller.X87 & kX87Mode)));
#endif
#if defined(TW_HAVE_SSE)
  // The six status bits 0..5 cleared and the caller's mode back, in one write.
  const uint32_t csr = _mm_getcsr();
  WriteCsrIfChanged(csr, (csr & ~0x3Fu & ~kSseMode) | (caller.Sse & kSseMode));
#endif
  (void)caller;
}

}  // namespace tw
