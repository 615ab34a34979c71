#include "reliability/allocation_faults.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// The test runner's operator new and delete, on malloc and free (mimalloc's,
// or the sanitizer's), with the fault in front. A request that malloc cannot
// meet throws std::bad_alloc too, as the programs' own operator new does.

namespace {

bool armed = false;
long long allowed_left = 0;
long long asked = 0;

void* allocate(std::size_t size) {
  if (armed) {
    ++asked;
    if (allowed_left == 0) throw std::bad_alloc();
    --allowed_left;
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

}  // namespace

void fail_allocations_after(long long allowed) {
  allowed_left = allowed;
  asked = 0;
  armed = true;
}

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
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, nothrow);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
