#pragma once

#include <cstdint>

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

// The parts of the thread's floating-point control state that change results
// rather than traps: the SSE rounding field with flush-to-zero and
// denormals-are-zero, and the x87 rounding and precision fields. A host may
// leave any of them set its own way.
struct FloatingPointMode {
  uint32_t Sse = 0;  // MXCSR bits 6 (DAZ), 13..14 (rounding), 15 (FTZ)
  uint16_t X87 = 0;  // control word bits 8..9 (precision), 10..11 (rounding)
};

// Reads the calling thread's mode.
FloatingPointMode CurrentFloatingPointMode() noexcept;

// Sets what the design computes with: round to nearest (ties to even) in SSE
// and on the x87 unit, extended x87 precision, no flushing of denormals.
// The exception masks are left alone.
void SetNearestRounding() noexcept;

// Puts a mode read by CurrentFloatingPointMode back, leaving the exception
// masks as they are.
void RestoreFloatingPointMode(const FloatingPointMode& mode) noexcept;

// The two halves of FloatingPointScope, each reading the control state once
// and writing it only when it changes: EnterLibraryMode returns the caller's
// mode and leaves exceptions masked and round-to-nearest set (as
// CurrentFloatingPointMode, MaskFloatingPointExceptions and
// SetNearestRounding in turn); LeaveLibraryMode clears the raised flags and
// puts the caller's mode back (ClearFloatingPointExceptionFlags, then
// RestoreFloatingPointMode). An export runs them around every audio block.
FloatingPointMode EnterLibraryMode() noexcept;
void LeaveLibraryMode(const FloatingPointMode& caller) noexcept;

// What every export does around its work: masks exceptions (and keeps them
// masked, as the design's set-up makes that the thread's default), computes
// in round-to-nearest whatever rounding the host has chosen, and on the way
// out leaves no raised flag behind and gives the host its own rounding back.
class FloatingPointScope {
 public:
  FloatingPointScope() noexcept : caller_(EnterLibraryMode()) {}
  ~FloatingPointScope() { LeaveLibraryMode(caller_); }
  FloatingPointScope(const FloatingPointScope&) = delete;
  FloatingPointScope& operator=(const FloatingPointScope&) = delete;

 private:
  FloatingPointMode caller_;
};

}  // namespace tw
