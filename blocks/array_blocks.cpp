#include "blocks/array_blocks.h"

#include <sys/mman.h>

#include <new>

#include "blocks/block_store.h"

// AddressSanitizer sees the bounds and the lifetime of blocks from operator
// new, not of those in the store, which it takes for one mapping.
#if defined(__SANITIZE_ADDRESS__)
#define SQRT2_ARRAYS_FROM_OPERATOR_NEW 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SQRT2_ARRAYS_FROM_OPERATOR_NEW 1
#endif
#endif

namespace sqrt2::detail {

#if defined(SQRT2_ARRAYS_FROM_OPERATOR_NEW)

// a big block at a large page and on large pages, as the store's
void* take_array_block(std::size_t bytes) {
  if (bytes < blocks::smallest_large_page_block) return ::operator new(bytes);
  void* block = ::operator new(bytes, std::align_val_t(blocks::large_page_bytes));
#if defined(MADV_HUGEPAGE)
  ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
  return block;
}

void give_back_array_block(void* block, std::size_t bytes) noexcept {
  if (bytes < blocks::smallest_large_page_block) return ::operator delete(block);
  ::operator delete(block, std::align_val_t(blocks::large_page_bytes));
}

#else

void* take_array_block(std::size_t bytes) {
  if (bytes < blocks::smallest_store_block) return ::operator new(bytes);
  return blocks::take_block(bytes);
}

void give_back_array_block(void* block, std::size_t bytes) noexcept {
  if (bytes < blocks::smallest_store_block) return ::operator delete(block);
  blocks::give_back_block(block, bytes);
}

#endif

}  // namespace sqrt2::detail
