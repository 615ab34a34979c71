#include "blocks/array_blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <thread>

#include "sqrt2/array.h"

namespace {

// A big array freed and then made again of its size, also on another thread,
// is made in the block of the one before, which holds what was written into
// it: its pages were touched before and cost no fault and no zeroing again.
TEST(ArrayBlocks, ABigArrayFreedIsMadeAgainInItsBlock) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under AddressSanitizer the arrays come from operator new";
#else
  for (const std::size_t ints : {std::size_t(100) << 10, std::size_t(3) << 20, (std::size_t(9) << 20) + 3}) {
    SCOPED_TRACE(ints);
    const int* first = nullptr;
    {
      sqrt2::array<int> array(ints);
      array.front() = 11;
      array.back() = 12;
      first = array.data();
    }
    const int* again = nullptr;
    int front = 0, back = 0;
    std::thread([&] {
      sqrt2::array<int> array;
      array.resize(ints);  // new elements left as they are
      again = array.data();
      front = array.front();
      back = array.back();
    }).join();
    EXPECT_EQ(again, first);
    EXPECT_EQ(front, 11);
    EXPECT_EQ(back, 12);
  }
#endif
}

}  // namespace
