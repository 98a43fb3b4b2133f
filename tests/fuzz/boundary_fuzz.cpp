// libFuzzer entry: every input is a program of export calls (boundary_ops.h),
// played and checked by boundary_program.cpp. A broken invariant aborts, so
// libFuzzer keeps the input as a finding; sanitizer reports do the same.

#include <cstdio>
#include <cstdlib>

#include "boundary_ops.h"

namespace {
void Abort(const char* what) {
  std::fprintf(stderr, "boundary invariant broken: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::fuzz::RunProgram(data, size, &Abort);
  return 0;
}
