#pragma once

// The arrays of the library's meshes: vectors that leave new elements unset.
// The reader, the step and the writer work in the same arrays, so a result
// passes from the step to the caller without a copy.

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "sqrt2/export.h"

namespace sqrt2 {

// An allocator that leaves new elements of a vector uninitialised, for
// arrays that are filled right after they are sized: a fresh page is then
// first touched by the thread that fills it, not zeroed beforehand on one
// thread. resize(n) of such an array leaves its new elements unspecified;
// resize(n, value) and the other constructors set them as usual.
template <class T>
struct uninitialised_allocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = uninitialised_allocator<U>;
  };
  uninitialised_allocator() = default;
  template <class U>
  uninitialised_allocator(const uninitialised_allocator<U>&) noexcept {}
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
