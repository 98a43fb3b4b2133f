#pragma once

namespace tw {

// Reports a fatal set-up fault to the person running the host and ends the
// process with exit code 1: a modal message box on Windows, standard error
// elsewhere.
[[noreturn]] void FatalMessage(const char* text) noexcept;

}  // namespace tw
