// Global operator new and delete for the batch tool.
//
// A mesh is millions of tiny blocks: one 12-byte position per vertex, one
// 20-byte record per face, a tree node and a short list per map entry. The
// general-purpose allocator spends more time on them than the refinement
// itself, and each block carries its own header. Here blocks of up to 512
// bytes come from size classes of 16 bytes: each class carves 64 KiB runs
// out of one reserved address range (backed by huge pages where the kernel
// allows) and keeps freed blocks on a list for reuse. The class of a block is
// found from its run, so no block has a header. Bigger blocks, and every
// block once the range is used up or could not be reserved, go to malloc.
//
// The tool runs on one thread; nothing here is synchronised.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t granule = 16;
constexpr std::size_t class_count = 32;  // blocks of 16, 32, ..., 512 bytes
constexpr std::size_t run_size = std::size_t(64) << 10;
constexpr std::size_t range_size = std::size_t(64) << 30;  // address space, not memory
constexpr std::size_t run_count = range_size / run_size;

struct FreeBlock {
  FreeBlock* next;
};

// All zero before any constructor runs, so operator new works from the start.
char* range_begin = nullptr;
char* range_next = nullptr;
char* range_end = nullptr;
bool range_failed = false;
unsigned char class_of_run[run_count];  // 0: no run; otherwise class + 1
FreeBlock* free_blocks[class_count];
char* class_next[class_count];
char* class_end[class_count];

bool reserve_range() {
  void* range = mmap(nullptr, range_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
  if (range == MAP_FAILED) {
    range_failed = true;
    return false;
  }
  madvise(range, range_size, MADV_HUGEPAGE);  // a hint; ignored where not supported
  range_begin = range_next = static_cast<char*>(range);
  range_end = range_begin + range_size;
  return true;
}

// A block of class `c` (size (c + 1) * 16), or nullptr when no run is left.
void* take_block(std::size_t c) {
  if (FreeBlock* block = free_blocks[c]) {
    free_blocks[c] = block->next;
    return block;
  }
  const std::size_t size = (c + 1) * granule;
  if (static_cast<std::size_t>(class_end[c] - class_next[c]) < size) {
    if (!range_begin && (range_failed || !reserve_range())) return nullptr;
    if (range_end - range_next < static_cast<std::ptrdiff_t>(run_size)) return nullptr;
    class_of_run[static_cast<std::size_t>(range_next - range_begin) / run_size] = static_cast<unsigned char>(c + 1);
    class_next[c] = range_next;
    class_end[c] = range_next + run_size;
    range_next += run_size;
  }
  void* block = class_next[c];
  class_next[c] += size;
  return block;
}

void* allocate(std::size_t size) noexcept {
  if (size == 0) size = 1;
  if (size <= class_count * granule)
    if (void* block = take_block((size - 1) / granule)) return block;
  return std::malloc(size);
}

void release(void* p) noexcept {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(range_begin);
  if (address - begin < static_cast<std::uintptr_t>(range_next - range_begin)) {
    const std::size_t c = class_of_run[(address - begin) / run_size] - 1u;
    FreeBlock* block = static_cast<FreeBlock*>(p);
    block->next = free_blocks[c];
    free_blocks[c] = block;
    return;
  }
  std::free(p);
}

void* allocate_or_throw(std::size_t size) {
  for (;;) {
    if (void* p = allocate(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
  const std::size_t align = static_cast<std::size_t>(alignment) < sizeof(void*) ? sizeof(void*)
                                                                                 : static_cast<std::size_t>(alignment);
  void* p = nullptr;
  return posix_memalign(&p, align, size ? size : 1) == 0 ? p : nullptr;
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

// Over-aligned blocks are rare and never come from the runs.
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = allocate_aligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  if (void* p = allocate_aligned(size, alignment)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_aligned(size, alignment);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
