/*
 * Replaces the global operator new and delete for the whole program, so that ordinary allocations
 * pass through one of two helpers, plain or aligned. While armed, a helper counts the request and
 * uses up one unit of the allowance before it goes to the heap. The throwing forms let
 * std::bad_alloc out, and the nothrow forms turn it into a null pointer. A test arms the fault,
 * runs the code, then disarms it and reads the count.
 */
#include "reliability/allocation_faults.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// The test runner's operator new and delete, on malloc and free (mimalloc's,
// or the sanitizer's), with the fault in front. A request that malloc cannot
// meet throws std::bad_alloc too, as the programs' own operator new does.

namespace {

// Atomic: the code under test may allocate on several threads at once.
std::atomic<bool> armed{false};
std::atomic<long long> allowed_left{0};
std::atomic<long long> asked{0};

void* allocate(std::size_t size) {
  if (armed.load(std::memory_order_relaxed)) {
    asked.fetch_add(1, std::memory_order_relaxed);
    // fetch_sub returns the value before the subtraction: with 2 allowed, the calls see 2, 1, 0,
    // so the third throws. The counter goes on below zero, which keeps later requests failing too.
    if (allowed_left.fetch_sub(1, std::memory_order_relaxed) <= 0) throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like a lack of memory; operator new must give a
  // real pointer even for size 0.
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

// The same for the aligned forms, which the library's big arrays use.
void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  if (armed.load(std::memory_order_relaxed)) {
    asked.fetch_add(1, std::memory_order_relaxed);
    if (allowed_left.fetch_sub(1, std::memory_order_relaxed) <= 0) throw std::bad_alloc();
  }
  void* block = nullptr;
  // posix_memalign reports failure by its return value, and its blocks go back through plain free.
  if (::posix_memalign(&block, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) == 0) return block;
  throw std::bad_alloc();
}

}  // namespace

void fail_allocations_after(long long allowed) {
  allowed_left = allowed;
  asked = 0;
  armed = true;
}

// Refused requests count too, so a result above the allowance means that at least one failed.
long long allow_allocations() {
  armed = false;
  return asked;
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
// Forwards to the single-object form, so a request is counted once.
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, nothrow);
}
// Freeing never touches the counters, so cleanup works while the fault is armed.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void* operator new(std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return allocate_aligned(size, alignment); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return allocate_aligned(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, alignment, nothrow);
}
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
