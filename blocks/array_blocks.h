#pragma once

// The blocks of sqrt2::array: small ones from operator new, big ones from
// the store of blocks/block_store.h.

#include <cstddef>

#include "sqrt2/export.h"

namespace sqrt2::detail {

// The block of an array of `bytes` bytes: from operator new below
// blocks::smallest_store_block, else from the store (blocks::take_block).
// Throws std::bad_alloc. (Declared again in sqrt2/array.h, whose inline
// allocator calls them: the installed headers carry no folder of the tree.)
SQRT2_API void* take_array_block(std::size_t bytes);

// Gives back a block of take_array_block(bytes), the same `bytes`.
SQRT2_API void give_back_array_block(void* block, std::size_t bytes) noexcept;

}  // namespace sqrt2::detail
