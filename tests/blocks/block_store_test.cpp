#include "blocks/block_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/process_status.h"

namespace {

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

// Requests of small, page-rounded, large-page and odd sizes.
const std::size_t request_sizes[] = {blocks::smallest_store_block, 300 * KiB + 1, MiB + 7, 4 * MiB, 5 * MiB + 3,
                                     33 * MiB};

// Marks a block so that a block handed out again can be told from a fresh
// one, which the system gives zeroed.
void mark(void* block, std::size_t bytes, unsigned char value) {
  static_cast<unsigned char*>(block)[0] = value;
  static_cast<unsigned char*>(block)[bytes - 1] = value;
}
bool marked(const void* block, std::size_t bytes, unsigned char value) {
  return static_cast<const unsigned char*>(block)[0] == value &&
         static_cast<const unsigned char*>(block)[bytes - 1] == value;
}

// The bounds the store keeps at every moment.
void expect_bounds(const blocks::StoreFigures& figures) {
  EXPECT_EQ(figures.mapped, figures.live + figures.kept);
  EXPECT_LE(figures.mapped, figures.peak_live);
  EXPECT_LE(figures.kept, figures.cap);
}

TEST(BlockStore, SizeClassesHoldTheRequestWithAtMostAnEighthMore) {
  for (const std::size_t bytes : request_sizes) {
    SCOPED_TRACE(bytes);
    const std::size_t block = blocks::block_bytes(bytes);
    EXPECT_GE(block, bytes);
    EXPECT_EQ(block % 4096, 0u);
    if (bytes >= blocks::smallest_large_page_block) {
      EXPECT_EQ(block % blocks::large_page_bytes, 0u);
    }
    if (bytes >= 16 * MiB) {
      EXPECT_LE(block - bytes, bytes / 8);
    }
    EXPECT_EQ(blocks::block_bytes(block), block);  // a block's own size is its class
  }
  EXPECT_EQ(blocks::block_bytes(std::size_t(-1) / 2), 0u);
}

// A block given back is handed out again for a request of its size class,
// with what was written into it, on this thread and on another; a large-page
// block starts at a large page.
TEST(BlockStore, AFreedBlockIsHandedOutAgainAlsoToAnotherThread) {
  for (const std::size_t bytes : request_sizes) {
    SCOPED_TRACE(bytes);
    void* first = blocks::take_block(bytes);
    if (bytes >= blocks::smallest_large_page_block) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % blocks::large_page_bytes, 0u);
    }
    mark(first, bytes, 0x5a);
    blocks::give_back_block(first, bytes);
    expect_bounds(blocks::store_figures());

    void* again = blocks::take_block(blocks::block_bytes(bytes));  // the same class, asked otherwise
    EXPECT_EQ(again, first);
    EXPECT_TRUE(marked(again, bytes, 0x5a));
    mark(again, bytes, 0xa5);
    blocks::give_back_block(again, blocks::block_bytes(bytes));

    void* on_other_thread = nullptr;
    bool kept_mark = false;
    std::thread([&] {
      on_other_thread = blocks::take_block(bytes);
      kept_mark = marked(on_other_thread, bytes, 0xa5);
      blocks::give_back_block(on_other_thread, bytes);
    }).join();
    EXPECT_EQ(on_other_thread, first);
    EXPECT_TRUE(kept_mark);
  }
  // a request of another class maps a block of its own
  void* small = blocks::take_block(blocks::smallest_store_block);
  void* bigger = blocks::take_block(2 * blocks::smallest_store_block);
  EXPECT_NE(small, bigger);
  blocks::give_back_block(bigger, 2 * blocks::smallest_store_block);
  blocks::give_back_block(small, blocks::smallest_store_block);
}

// A block that no kept range holds is made of the pages of kept ranges,
// moved into it, and fresh ones: no more is mapped than was live at once.
TEST(BlockStore, ABlockBiggerThanEveryKeptRangeIsMadeOfTheirPages) {
  blocks::release_kept_blocks();
  const std::size_t part = 8 * MiB, whole = 20 * MiB;
  void* a = blocks::take_block(part);
  void* between = blocks::take_block(blocks::smallest_store_block);
  void* b = blocks::take_block(part);
  mark(a, part, 0x11);
  mark(b, part, 0x22);
  blocks::give_back_block(a, part);
  blocks::give_back_block(b, part);
  const std::size_t mapped_before = blocks::store_figures().mapped;
  auto* block = static_cast<unsigned char*>(blocks::take_block(whole));
  const blocks::StoreFigures figures = blocks::store_figures();
  expect_bounds(figures);
  EXPECT_EQ(figures.kept, 0u);
  EXPECT_EQ(figures.mapped, mapped_before + whole - 2 * part);
  // the two ranges one after the other from the start, the rest fresh
  const bool a_first = marked(block, part, 0x11);
  EXPECT_TRUE(a_first || marked(block, part, 0x22));
  EXPECT_TRUE(marked(block + part, part, a_first ? 0x22 : 0x11));
  EXPECT_EQ(block[2 * part], 0);
  EXPECT_EQ(block[whole - 1], 0);
  blocks::give_back_block(block, whole);
  blocks::give_back_block(between, blocks::smallest_store_block);
}

// Threads taking and giving back blocks of random sizes: the store never
// maps more than was live at its peak, nor keeps more than its cap.
TEST(BlockStore, KeptBytesStayWithinThePeakAndTheCap) {
  std::atomic<bool> within{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &within] {
      std::mt19937 random(static_cast<unsigned>(t) + 1);
      std::vector<std::pair<void*, std::size_t>> held;
      for (int i = 0; i < 400; ++i) {
        if (held.size() < 6 && random() % 3 != 0) {
          const std::size_t bytes = blocks::smallest_store_block + random() % (12 * MiB);
          held.emplace_back(blocks::take_block(bytes), bytes);
          std::memset(held.back().first, t, 64);
        } else if (!held.empty()) {
          const std::size_t which = random() % held.size();
          blocks::give_back_block(held[which].first, held[which].second);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(which));
        }
        const blocks::StoreFigures figures = blocks::store_figures();
        if (figures.mapped > figures.peak_live || figures.kept > figures.cap) within = false;
      }
      for (const auto& [block, bytes] : held) blocks::give_back_block(block, bytes);
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(within);
  const blocks::StoreFigures figures = blocks::store_figures();
  expect_bounds(figures);
  EXPECT_EQ(figures.live, 0u);
  EXPECT_GT(figures.kept_blocks, 0);

  // more than the cap given back (blocks mapped, never touched): the rest is unmapped
  const std::size_t part = blocks::block_bytes(figures.cap / 4 + 1);
  std::vector<void*> parts;
  for (int i = 0; i < 5; ++i) parts.push_back(blocks::take_block(part));
  for (void* block : parts) blocks::give_back_block(block, part);
  const blocks::StoreFigures after = blocks::store_figures();
  expect_bounds(after);
  EXPECT_LT(after.kept, after.peak_live);

  blocks::release_kept_blocks();
  EXPECT_EQ(blocks::store_figures().kept, 0u);
  EXPECT_EQ(blocks::store_figures().mapped, 0u);
}

// Under a limit on address space: a block that does not fit beside the kept
// ones is mapped once they are unmapped; one that does not fit at all is
// std::bad_alloc, and the store goes on.
TEST(BlockStore, ABlockBeyondALimitUnmapsTheKeptOnesThenIsBadAlloc) {
  if (sanitized) GTEST_SKIP() << "the sanitizer maps more address space than a small limit allows";
  const ChildResult child = run_in_child([]() -> std::string {
    blocks::release_kept_blocks();  // what earlier tests of this process kept
    // two ranges of 32 MiB kept, a live block of 8 MiB between them: no
    // block of 40 MiB can be cut from them
    blocks::give_back_block(blocks::take_block(72 * MiB), 72 * MiB);
    void* a = blocks::take_block(32 * MiB);
    void* between = blocks::take_block(8 * MiB);
    blocks::give_back_block(a, 32 * MiB);
    if (blocks::store_figures().kept != 64 * MiB || blocks::store_figures().kept_blocks != 2)
      return "the ranges were not kept apart";
    // room for 4 MiB more than is mapped now: 40 MiB fits once the kept
    // blocks go (moving them into it needs it mapped first)
    const rlimit limit{static_cast<rlim_t>(status_bytes("VmSize")) + 4 * MiB,
                       static_cast<rlim_t>(status_bytes("VmSize")) + 4 * MiB};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return "no limit";
    void* c = blocks::take_block(40 * MiB);
    std::memset(c, 1, 40 * MiB);
    if (blocks::store_figures().kept != 0) return "the kept blocks stayed";
    const std::size_t peak = blocks::store_figures().peak_live;
    try {
      blocks::take_block(1024 * MiB);
      return "a block beyond the limit was mapped";
    } catch (const std::bad_alloc&) {
    }
    const blocks::StoreFigures figures = blocks::store_figures();
    if (figures.live != 48 * MiB || figures.peak_live != peak) return "the failed block was counted";
    blocks::give_back_block(c, 40 * MiB);
    void* d = blocks::take_block(40 * MiB);
    if (d != c) return "the block given back after the failure was not handed out again";
    blocks::give_back_block(d, 40 * MiB);
    blocks::give_back_block(between, 8 * MiB);
    return "";
  });
  EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
}

// A child made by fork() while other threads take and give back blocks
// takes and gives back blocks itself, also those kept before the fork.
TEST(BlockStore, AChildAfterForkTakesAndGivesBack) {
  // the busy threads' blocks live beside the kept one once, so that theirs
  // are handed out again and this one stays kept
  void* kept = blocks::take_block(MiB);
  std::vector<void*> theirs;
  for (int t = 0; t < 3; ++t) theirs.push_back(blocks::take_block((5 + t) * MiB));
  for (int t = 0; t < 3; ++t) blocks::give_back_block(theirs[t], (5 + t) * MiB);
  mark(kept, MiB, 0x33);
  blocks::give_back_block(kept, MiB);
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int t = 0; t < (sanitized ? 0 : 3); ++t)
    busy.emplace_back([&stop, t] {
      const std::size_t bytes = (5 + t) * MiB;
      while (!stop) blocks::give_back_block(blocks::take_block(bytes), bytes);
    });
  for (int round = 0; round < 20; ++round) {
    const ChildResult child = run_in_child([kept]() -> std::string {
      void* again = blocks::take_block(MiB);
      if (again != kept || !marked(again, MiB, 0x33)) return "the kept block was not handed out";
      for (const std::size_t bytes : request_sizes) {
        void* block = blocks::take_block(bytes);
        std::memset(block, 7, bytes);
        blocks::give_back_block(block, bytes);
      }
      blocks::give_back_block(again, MiB);
      return "";
    });
    EXPECT_TRUE(child.exited && child.exit_status == 0) << round << ": " << describe(child);
  }
  stop = true;
  for (std::thread& thread : busy) thread.join();
}

}  // namespace
