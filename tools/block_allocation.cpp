// Global operator new and delete for the batch tool.
//
// A mesh is millions of tiny blocks: one 12-byte position per vertex, one
// 20-byte record per face, a tree node and a short list per map entry. The
// general-purpose allocator spends more time on them than the refinement
// itself, each block carries its own header, and its big blocks live on 4 KiB
// pages that are returned to the system on free and faulted in again by the
// next phase. Here everything comes from one reserved address range, backed
// by huge pages where the kernel allows:
//
// - blocks of up to 512 bytes from size classes of 16 bytes; each class
//   carves 64 KiB runs out of the range and keeps freed blocks on a list;
// - blocks of 64 KiB and more as whole runs; freed, they are reused first
//   fit for big blocks and for the runs of the size classes;
// - the sizes between, and everything once the range is used up or could not
//   be reserved, from malloc.
//
// A block's kind is found from its run, so no block has a header.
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
constexpr std::size_t huge_page = std::size_t(2) << 20;
constexpr std::size_t range_size = std::size_t(64) << 30;  // address space, not memory
constexpr std::size_t run_count = range_size / run_size;
constexpr unsigned char large_run = 0xff;  // first run of a large block
constexpr std::size_t max_free_extents = 256;

struct FreeBlock {
  FreeBlock* next;
};

// Freed large blocks: `runs` runs from `first`.
struct Extent {
  std::size_t first;
  std::size_t runs;
};

// All zero before any constructor runs, so operator new works from the start.
char* range_begin = nullptr;
std::size_t runs_used = 0;  // runs handed out from the start of the range
bool range_failed = false;
unsigned char kind_of_run[run_count];  // 0: unused; class + 1; or large_run
std::uint32_t runs_of_large[run_count];  // at the first run of a large block
FreeBlock* free_blocks[class_count];
char* class_next[class_count];
char* class_end[class_count];
Extent free_extents[max_free_extents];
std::size_t free_extent_count = 0;

bool reserve_range() {
  // One huge page more, so that the range can start on a huge-page boundary.
  void* mapping = mmap(nullptr, range_size + huge_page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapping == MAP_FAILED) {
    range_failed = true;
    return false;
  }
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(mapping) + huge_page - 1) & ~(huge_page - 1);
  range_begin = reinterpret_cast<char*>(start);
  madvise(range_begin, range_size, MADV_HUGEPAGE);  // a hint; ignored where not supported
  return true;
}

// Index of the first of `runs` runs, from a freed large block when one is big
// enough (first fit), else fresh; run_count when the range is used up.
std::size_t take_runs(std::size_t runs) {
  for (std::size_t i = 0; i < free_extent_count; ++i) {
    if (free_extents[i].runs < runs) continue;
    const std::size_t first = free_extents[i].first;
    free_extents[i].first += runs;
    free_extents[i].runs -= runs;
    if (free_extents[i].runs == 0) free_extents[i] = free_extents[--free_extent_count];
    return first;
  }
  if (!range_begin && (range_failed || !reserve_range())) return run_count;
  if (run_count - runs_used < runs) return run_count;
  runs_used += runs;
  return runs_used - runs;
}

// A block of class `c` (size (c + 1) * 16), or nullptr.
void* take_block(std::size_t c) {
  if (FreeBlock* block = free_blocks[c]) {
    free_blocks[c] = block->next;
    return block;
  }
  const std::size_t size = (c + 1) * granule;
  if (static_cast<std::size_t>(class_end[c] - class_next[c]) < size) {
    const std::size_t run = take_runs(1);
    if (run == run_count) return nullptr;
    kind_of_run[run] = static_cast<unsigned char>(c + 1);
    class_next[c] = range_begin + run * run_size;
    class_end[c] = class_next[c] + run_size;
  }
  void* block = class_next[c];
  class_next[c] += size;
  return block;
}

// A block of whole runs for `size` bytes, or nullptr.
void* take_large(std::size_t size) {
  if (size > range_size) return nullptr;
  const std::size_t runs = (size + run_size - 1) / run_size;
  const std::size_t first = take_runs(runs);
  if (first == run_count) return nullptr;
  kind_of_run[first] = large_run;
  runs_of_large[first] = static_cast<std::uint32_t>(runs);
  return range_begin + first * run_size;
}

void release_large(std::size_t first) {
  const std::size_t runs = runs_of_large[first];
  kind_of_run[first] = 0;
  if (free_extent_count < max_free_extents) {
    free_extents[free_extent_count++] = {first, runs};
  } else {
    // No room to remember it: give the memory back; its runs stay unused.
    madvise(range_begin + first * run_size, runs * run_size, MADV_DONTNEED);
  }
}

void* allocate(std::size_t size) noexcept {
  if (size == 0) size = 1;
  if (size <= class_count * granule) {
    if (void* block = take_block((size - 1) / granule)) return block;
  } else if (size >= run_size) {
    if (void* block = take_large(size)) return block;
  }
  return std::malloc(size);
}

void release(void* p) noexcept {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(range_begin);
  if (range_begin && address - begin < runs_used * run_size) {
    const std::size_t run = (address - begin) / run_size;
    if (kind_of_run[run] == large_run) {
      release_large(run);
      return;
    }
    const std::size_t c = kind_of_run[run] - 1u;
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
