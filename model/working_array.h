#pragma once

// Vectors for big arrays that are filled right after they are sized.

#include <algorithm>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// An allocator that leaves new elements of a vector uninitialised, for
// working arrays that are filled right after they are sized: a fresh page
// is then first touched by the thread that fills it, not zeroed beforehand
// on one thread.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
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
using WorkingArray = std::vector<T, UninitialisedAllocator<T>>;

// A working array and a plain vector are equal when they hold the same elements.
template <class T>
bool operator==(const WorkingArray<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

template <class T>
bool operator==(const std::vector<T>& a, const WorkingArray<T>& b) {
  return b == a;
}
