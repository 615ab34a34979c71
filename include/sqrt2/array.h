#pragma once

// The arrays of the library's meshes: vectors that leave new elements unset,
// their big blocks on large (2 MiB) pages where the system has them. The
// reader, the step and the writer work in the same arrays, so a result passes
// from the step to the caller without a copy.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "sqrt2/export.h"

namespace sqrt2 {

namespace detail {

constexpr std::size_t large_page_bytes = std::size_t(2) << 20;

// Asks the system for large pages over the block of `bytes` at `block`, which
// starts at a large page (Linux's transparent huge pages, when they are set
// to `madvise`), so that filling it costs a page fault per 2 MiB, not per
// 4 KiB. Where the system has no large pages it keeps normal ones.
inline void ask_for_large_pages(void* block, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  ::madvise(block, bytes, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

}  // namespace detail

// An allocator that leaves new elements of a vector uninitialised, for
// arrays that are filled right after they are sized: a fresh page is then
// first touched by the thread that fills it, not zeroed beforehand on one
// thread. resize(n) of such an array leaves its new elements unspecified;
// resize(n, value) and the other constructors set them as usual. A block of
// 4 MiB or more starts at a large page and is put on large pages
// (detail::ask_for_large_pages), so that a fresh array costs as little to
// fill as one in memory used before; it comes from the aligned operator new.
template <class T>
struct uninitialised_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = uninitialised_allocator<U>;
  };
  uninitialised_allocator() = default;
  template <class U>
  uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
  static bool large(std::size_t n) { return n >= 2 * detail::large_page_bytes / sizeof(T); }
  T* allocate(std::size_t n) {
    if (!large(n)) return std::allocator<T>::allocate(n);
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    void* block = ::operator new(n * sizeof(T), std::align_val_t(detail::large_page_bytes));
    detail::ask_for_large_pages(block, n * sizeof(T));
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t n) noexcept {
    if (!large(n)) return std::allocator<T>::deallocate(block, n);
    ::operator delete(block, std::align_val_t(detail::large_page_bytes));
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using array = std::vector<T, uninitialised_allocator<T>>;

// An array and a plain vector are equal when they hold the same elements.
template <class T>
bool operator==(const array<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

template <class T>
bool operator==(const std::vector<T>& a, const array<T>& b) {
  return b == a;
}

}  // namespace sqrt2
