#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace tw {

// An allocator for work buffers that are sized for the longest case their
// owner can meet but are mostly used near their start (a cycle's spectrum is
// reserved for a cycle as long as the whole ring; a voice's cycles need a few
// percent of it). The memory comes zeroed from calloc, and making an element
// without a value writes nothing, so the pages a buffer never reaches are
// never touched: the system hands out fresh pages as zeros and gives them
// memory only once they are used. The elements read as zeros all the same,
// as those of a std::vector<T>(n) do.
//
// Only for buffers made once at their full size (tZeroedVector<T>(n)): a
// vector shrunk and grown again within its capacity would keep the old
// values where a std::vector writes zeros.
// NOLINTBEGIN(readability-identifier-naming): the names the standard's
// allocator interface requires.
template <typename T>
struct tZeroedAllocator {
  using value_type = T;

  tZeroedAllocator() noexcept = default;
  template <typename U>
  tZeroedAllocator(const tZeroedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  // An element made without a value keeps calloc's zero; one made from a
  // value is built as usual.
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    if constexpr (sizeof...(A) > 0) ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }

  friend bool operator==(const tZeroedAllocator&, const tZeroedAllocator&) noexcept { return true; }
};
// NOLINTEND(readability-identifier-naming)

template <typename T>
using tZeroedVector = std::vector<T, tZeroedAllocator<T>>;

}  // namespace tw
