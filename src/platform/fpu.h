#pragma once

namespace tw {

// Masks all six floating-point exceptions (invalid, denormal, divide by zero,
// overflow, underflow, inexact) for the calling thread, so that degenerate
// arithmetic yields infinities and NaNs instead of traps. The control state
// belongs to the thread, so every entry point calls this again. On i386 the
// x87 control word becomes 0x133F as well.
void MaskFloatingPointExceptions() noexcept;

}  // namespace tw
