/*
 * Sends the global operator new and delete through HeapCounter::Note, which decides whether the
 * calling thread's operation counts, then on to the allocator. The array and sized forms forward
 * to the plain ones, so none counts twice.
 */
#include "common/heap_counter.h"

#include <cstdlib>
#include <new>


// With TW_HEAP_COUNTER_WRAPS_MALLOC the program is linked with
// -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free: calls to the
// malloc family land in the __wrap_ functions below, and __real_ reaches the
// allocator itself.
#if defined(TW_HEAP_COUNTER_WRAPS_MALLOC)
extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void __real_free(void*);

void* __wrap_malloc(size_t n) {
  tw::test::HeapCounter::Note();
  return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t m) {
  tw::test::HeapCounter::Note();
  return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, size_t n) {
  // One operation per call, whether the block stays in place or moves.
  tw::test::HeapCounter::Note();
  return __real_realloc(p, n);
}
void __wrap_free(void* p) {
  if (p) tw::test::HeapCounter::Note();
  __real_free(p);
}
}
// Going through the wrapped malloc and free would note the same operation a second time.
#define TW_RAW_MALLOC __real_malloc
#define TW_RAW_FREE __real_free
#else
#define TW_RAW_MALLOC std::malloc
#define TW_RAW_FREE std::free
#endif

void* operator new(size_t n) {
  tw::test::HeapCounter::Note();
  // malloc(0) may return null, which would throw here as if memory had run out, so a zero size
  // asks for one byte.
  if (void* p = TW_RAW_MALLOC(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  // Deleting null frees nothing, so a new and its delete count 2 and a null delete 0.
  if (p) tw::test::HeapCounter::Note();
  TW_RAW_FREE(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
