#pragma once

namespace tw {

// Masks all six floating-point exceptions (invalid, denormal, divide by zero,
// overflow, underflow, inexact) for the calling thread, so that degenerate
// arithmetic yields infinities and NaNs instead of traps. The control state
// belongs to the thread, so every entry point calls this again. On i386 the
// x87 control word becomes 0x133F as well.
void MaskFloatingPointExceptions() noexcept;

// Clears the sticky exception flags (x87 status word, MXCSR status bits)
// that masked exceptions inside the library have raised. A host that unmasks
// exceptions again after a call would otherwise take a trap for our flags at
// its own next floating-point instruction.
void ClearFloatingPointExceptionFlags() noexcept;

// Masks exceptions for the lifetime of a scope and leaves no raised flag
// behind: what every export does around its work.
class FloatingPointScope {
 public:
  FloatingPointScope() noexcept { MaskFloatingPointExceptions(); }
  ~FloatingPointScope() { ClearFloatingPointExceptionFlags(); }
  FloatingPointScope(const FloatingPointScope&) = delete;
  FloatingPointScope& operator=(const FloatingPointScope&) = delete;
};

}  // namespace tw
