#include "reliability/allocation_faults.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <new>

// The test runner's operator new: the library's own (or the sanitizer's),
// found as the next definition, with the fault in front. operator delete is
// left as it is, so every block still goes back where it came from.

namespace {

bool armed = false;
long long allowed_left = 0;
long long asked = 0;

using New = void* (*)(std::size_t);

New next_new(const char* name) {
  void* found = dlsym(RTLD_NEXT, name);
  if (found == nullptr) std::abort();
  return reinterpret_cast<New>(found);
}

void* allocate(std::size_t size, New next) {
  if (armed) {
    ++asked;
    if (allowed_left == 0) throw std::bad_alloc();
    --allowed_left;
  }
  return next(size);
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

void* operator new(std::size_t size) {
  static const New next = next_new("_Znwm");
  return allocate(size, next);
}

void* operator new[](std::size_t size) {
  static const New next = next_new("_Znam");
  return allocate(size, next);
}
