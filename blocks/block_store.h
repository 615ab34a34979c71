#pragma once

// The memory of big arrays: one store per process of the blocks that
// sqrt2::array takes from the system itself (mmap), kept when they are given
// back and handed out again, to any thread. A fresh page costs a fault and
// zeroing on first touch, far more than writing a page used before; a loop
// over meshes, or a thread that starts afresh, then works in pages touched
// before. The host's malloc is left as
// it is. Under AddressSanitizer the arrays come from operator new, where the
// sanitizer sees their bounds and their lifetime; the store itself is the
// same in every build (blocks/array_blocks.h is the arrays' way in).

#include <cstddef>

#include "sqrt2/export.h"

namespace blocks {

// Requests from this size up come from the store, rounded up to their size
// class: a whole number of steps, the step an eighth of the request's power
// of two, and at least a page (a large page from 2 MiB up).
constexpr std::size_t smallest_store_block = std::size_t(256) << 10;

// Blocks from this size up start at a large (2 MiB) page, are a whole number
// of them and are put on large pages where the system has them (Linux's
// transparent huge pages set to `madvise`), so that filling one fresh costs
// a fault per 2 MiB, not per 4 KiB.
constexpr std::size_t large_page_bytes = std::size_t(2) << 20;
constexpr std::size_t smallest_large_page_block = large_page_bytes;

// The bytes of the block that holds a request of `bytes` (at least
// smallest_store_block): its size class. 0 for a request beyond any block.
std::size_t block_bytes(std::size_t bytes) noexcept;

// A block of block_bytes(bytes) bytes: cut from the smallest kept range that
// holds it; else mapped afresh, the pages of kept ranges (the biggest first)
// moved into it as far as they go, after as many other kept ranges are
// unmapped as keep the store within its bounds (StoreFigures). When none can
// be mapped the kept ranges are unmapped and one more try made; then it
// throws std::bad_alloc.
void* take_block(std::size_t bytes);

// Gives back a block of take_block(bytes), the same `bytes`. It is kept for
// reuse, one range with the kept ranges beside it, while the bytes kept stay
// within store_cap_bytes() and the table of kept ranges has room; otherwise
// it is unmapped.
void give_back_block(void* block, std::size_t bytes) noexcept;

// Unmaps every kept range: for a caller about to judge what memory is left,
// or to take much memory from elsewhere (malloc).
void release_kept_blocks() noexcept;

// What the store holds, in bytes of blocks. Bounds: mapped = live + kept;
// mapped never exceeds peak_live, the most that was live at once (a block
// is mapped afresh only after enough kept ones are unmapped), and kept never
// exceeds cap.
struct StoreFigures {
  std::size_t mapped = 0;
  std::size_t live = 0;
  std::size_t kept = 0;
  std::size_t peak_live = 0;
  std::size_t cap = 0;
  int kept_blocks = 0;  // kept ranges
};
StoreFigures store_figures();

// The most bytes of blocks kept: a quarter of the machine's physical memory.
std::size_t store_cap_bytes() noexcept;

}  // namespace blocks
