#pragma once

// The arrays of the library's meshes: vectors that leave new elements unset,
// their big blocks kept for reuse when they are freed. The reader, the step
// and the writer work in the same arrays, so a result passes from the step
// to the caller without a copy.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "sqrt2/export.h"

namespace sqrt2 {

namespace detail {

// The blocks of the arrays, the library's own (blocks/array_blocks.h): small
// ones from operator new; from 256 KiB up blocks mapped by the library, kept
// when they are freed and handed out again to any thread of the process, so
// that an array is mostly filled in pages touched before (a fresh page costs
// a fault and zeroing); from 2 MiB up on large (2 MiB) pages where the
// system has them. take_array_block throws std::bad_alloc.
SQRT2_API void* take_array_block(std::size_t bytes);
SQRT2_API void give_back_array_block(void* block, std::size_t bytes) noexcept;

}  // namespace detail

// An allocator that leaves new elements of a vector uninitialised, for
// arrays that are filled right after they are sized: a fresh page is then
// first touched by the thread that fills it, not zeroed beforehand on one
// thread. resize(n) of such an array leaves its new elements unspecified;
// resize(n, value) and the other constructors set them as usual. Its blocks
// are those of detail::take_array_block.
template <class T>
struct uninitialised_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = uninitialised_allocator<U>;
  };
  uninitialised_allocator() = default;
  template <class U>
  uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(detail::take_array_block(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept { detail::give_back_array_block(block, n * sizeof(T)); }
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
