#pragma once

// Counts a test program's heap operations: every allocation and every free
// through operator new and delete, and, in a program built with
// TW_HEAP_COUNTER_WRAPS_MALLOC and the linker's --wrap (malloc,
// calloc, realloc and free through the counter), the malloc family as well.
//
// Counting is on for every thread once CountEveryThread(true) has been
// called, or only on a thread inside a HeapCountingScope (a host's audio
// thread around run(), say). A program that uses the counter links
// tests/common/heap_counter.cpp, which replaces the global operator new and
// delete.

#include <atomic>
#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tw::test {

class HeapCounter {
 public:
  // Allocations and frees counted so far.
  static long Operations() noexcept { return Count().load(std::memory_order_relaxed); }
  static void CountEveryThread(bool on) noexcept { EveryThread().store(on, std::memory_order_relaxed); }

  // For heap_counter.cpp: one operation on this thread.
  static void Note() noexcept {
    if (ThisThread() || EveryThread().load(std::memory_order_relaxed)) Count().fetch_add(1, std::memory_order_relaxed);
  }
  static bool& ThisThread() noexcept {
    thread_local bool on = false;
    return on;
  }

 private:
  static std::atomic<long>& Count() noexcept {
    static std::atomic<long> count{0};
    return count;
  }
  static std::atomic<bool>& EveryThread() noexcept {
    static std::atomic<bool> on{false};
    return on;
  }
};

// Turns counting on (or off) for the calling thread for the scope's life.
class HeapCountingScope {
 public:
  explicit HeapCountingScope(bool on = true) noexcept : before_(HeapCounter::ThisThread()) {
    HeapCounter::ThisThread() = on;
  }
  ~HeapCountingScope() { HeapCounter::ThisThread() = before_; }
  HeapCountingScope(const HeapCountingScope&) = delete;
  HeapCountingScope& operator=(const HeapCountingScope&) = delete;

 private:
  bool before_;
};

// The allocator's count of bytes in use (glibc); 0 where it cannot tell.
// Needs no heap_counter.cpp.
inline std::size_t HeapBytesInUse() noexcept {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#else
  return 0;
#endif
}

}  // namespace tw::test
