#include "blocks/block_store.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>

namespace blocks {

namespace {

// A kept block: where it starts and its bytes.
struct KeptBlock {
  char* start;
  std::size_t bytes;
};

// The most blocks kept at once; a block given back beyond them is unmapped.
// A step keeps a few dozen arrays alive, and eight threads each their own.
constexpr int most_kept_blocks = 512;

// The store, shared by every thread under `lock`. Its own memory is these
// variables: taking and giving back allocate nothing.
std::mutex lock;
KeptBlock kept[most_kept_blocks];  // in the order they were given back
int kept_count = 0;
std::size_t live_bytes = 0;
std::size_t kept_bytes = 0;
std::size_t peak_live_bytes = 0;

// The blocks that leave the store at once (unmapped outside the lock).
struct Leaving {
  KeptBlock blocks[most_kept_blocks];
  int count = 0;
};

std::size_t page_bytes() noexcept {
  static const std::size_t bytes = [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : std::size_t(4096);
  }();
  return bytes;
}

std::size_t rounded_up(std::size_t bytes, std::size_t step) noexcept { return (bytes + step - 1) / step * step; }

void unmap(const Leaving& leaving) noexcept {
  for (int i = 0; i < leaving.count; ++i) ::munmap(leaving.blocks[i].start, leaving.blocks[i].bytes);
}

// Moves the kept block at `index` to `leaving` (under the lock).
void take_out(int index, Leaving* leaving) noexcept {
  kept_bytes -= kept[index].bytes;
  if (leaving != nullptr) leaving->blocks[leaving->count++] = kept[index];
  for (int i = index + 1; i < kept_count; ++i) kept[i - 1] = kept[i];
  --kept_count;
}

// Moves kept blocks to `leaving`, the biggest first, until no more than
// `bytes` are kept (under the lock).
void keep_at_most(std::size_t bytes, Leaving& leaving) noexcept {
  while (kept_bytes > bytes) {
    int biggest = 0;
    for (int i = 1; i < kept_count; ++i)
      if (kept[i].bytes > kept[biggest].bytes) biggest = i;
    take_out(biggest, &leaving);
  }
}

// A child made by fork() gets the store as it was and a lock that is free:
// fork waits for the lock, so no thread is inside the store then.
void lock_before_fork() { lock.lock(); }
void unlock_after_fork() { lock.unlock(); }

void watch_forks() {
  static const bool watched = [] {
    pthread_atfork(lock_before_fork, unlock_after_fork, unlock_after_fork);
    return true;
  }();
  (void)watched;
}

// `bytes` (a whole number of pages) mapped afresh, starting at a large page
// when it is a large-page block; nullptr when the system has none.
char* map_block(std::size_t bytes) noexcept {
  if (bytes < smallest_large_page_block) {
    void* start = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return start == MAP_FAILED ? nullptr : static_cast<char*>(start);
  }
  // a large page more than asked, its head and tail cut off again
  const std::size_t slack = large_page_bytes - page_bytes();
  void* mapped = ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* const first = static_cast<char*>(mapped);
  char* const start = first + (large_page_bytes - reinterpret_cast<std::uintptr_t>(first) % large_page_bytes) %
                                  large_page_bytes;
  if (start > first) ::munmap(first, static_cast<std::size_t>(start - first));
  char* const end = first + bytes + slack;
  if (end > start + bytes) ::munmap(start + bytes, static_cast<std::size_t>(end - (start + bytes)));
#if defined(MADV_HUGEPAGE)
  ::madvise(start, bytes, MADV_HUGEPAGE);
#endif
  return start;
}

}  // namespace

std::size_t block_bytes(std::size_t bytes) noexcept {
  if (bytes > (std::size_t(-1) >> 2)) return 0;
  std::size_t power = 1;
  while (power <= bytes / 2) power *= 2;
  std::size_t step = power / 8;
  if (step < page_bytes()) step = page_bytes();
  if (bytes >= smallest_large_page_block && step < large_page_bytes) step = large_page_bytes;
  return rounded_up(bytes, step);
}

std::size_t store_cap_bytes() noexcept {
  static const std::size_t cap = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    if (pages <= 0) return std::size_t(1) << 30;
    return static_cast<std::size_t>(pages) / 4 * page_bytes();
  }();
  return cap;
}

void* take_block(std::size_t request) {
  const std::size_t bytes = block_bytes(request);
  if (bytes == 0) throw std::bad_alloc();
  watch_forks();
  Leaving leaving;
  std::size_t peak_before = 0;
  {
    const std::lock_guard<std::mutex> hold(lock);
    // the kept block of this size given back last
    for (int i = kept_count - 1; i >= 0; --i) {
      if (kept[i].bytes != bytes) continue;
      char* const start = kept[i].start;
      take_out(i, nullptr);
      live_bytes += bytes;
      if (live_bytes > peak_live_bytes) peak_live_bytes = live_bytes;
      return start;
    }
    // none: a new block, live from now (so that the blocks other threads
    // give back meanwhile are kept within the peak), after as many kept ones
    // leave as keep the mapped bytes within the most ever live
    peak_before = peak_live_bytes;
    live_bytes += bytes;
    if (live_bytes > peak_live_bytes) peak_live_bytes = live_bytes;
    keep_at_most(peak_live_bytes - live_bytes, leaving);
  }
  unmap(leaving);
  char* start = map_block(bytes);
  if (start == nullptr) {
    release_kept_blocks();
    start = map_block(bytes);
  }
  if (start == nullptr) {
    // a block that was never live is no peak
    const std::lock_guard<std::mutex> hold(lock);
    live_bytes -= bytes;
    if (peak_live_bytes > peak_before) peak_live_bytes = std::max(peak_before, live_bytes + kept_bytes);
    throw std::bad_alloc();
  }
  return start;
}

void give_back_block(void* block, std::size_t request) noexcept {
  const std::size_t bytes = block_bytes(request);
  {
    const std::lock_guard<std::mutex> hold(lock);
    live_bytes -= bytes;
    if (kept_count < most_kept_blocks && kept_bytes + bytes <= store_cap_bytes()) {
      kept[kept_count++] = KeptBlock{static_cast<char*>(block), bytes};
      kept_bytes += bytes;
      return;
    }
  }
  ::munmap(block, bytes);
}

void release_kept_blocks() noexcept {
  Leaving leaving;
  {
    const std::lock_guard<std::mutex> hold(lock);
    keep_at_most(0, leaving);
  }
  unmap(leaving);
}

StoreFigures store_figures() {
  const std::lock_guard<std::mutex> hold(lock);
  StoreFigures figures;
  figures.live = live_bytes;
  figures.kept = kept_bytes;
  figures.mapped = live_bytes + kept_bytes;
  figures.peak_live = peak_live_bytes;
  figures.cap = store_cap_bytes();
  figures.kept_blocks = kept_count;
  return figures;
}

}  // namespace blocks
