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

// A kept range of pages: where it starts and its bytes. Blocks given back
// side by side make one range, also when they were mapped apart.
struct KeptBlock {
  char* start;
  std::size_t bytes;
};

// The most ranges kept at once; a block given back beyond them is unmapped.
// A step keeps a few dozen arrays alive, and eight threads each their own.
constexpr int most_kept_blocks = 512;

// The store, shared by every thread under `lock`. Its own memory is these
// variables: taking and giving back allocate nothing.
std::mutex lock;
KeptBlock kept[most_kept_blocks];  // in no order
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

// Moves the kept range at `index` to `leaving` (under the lock).
void take_out(int index, Leaving& leaving) noexcept {
  kept_bytes -= kept[index].bytes;
  leaving.blocks[leaving.count++] = kept[index];
  kept[index] = kept[--kept_count];
}

// The index of the biggest kept range; there is one (under the lock).
int biggest_kept() noexcept {
  int biggest = 0;
  for (int i = 1; i < kept_count; ++i)
    if (kept[i].bytes > kept[biggest].bytes) biggest = i;
  return biggest;
}

// Moves kept ranges to `leaving`, the biggest first, until no more than
// `bytes` are kept (under the lock).
void keep_at_most(std::size_t bytes, Leaving& leaving) noexcept {
  while (kept_bytes > bytes) take_out(biggest_kept(), leaving);
}

// Where a block of `bytes` starts inside `range` (at a large page for a
// large-page block); nullptr when it does not fit there.
char* place_in(const KeptBlock& range, std::size_t bytes) noexcept {
  std::size_t skipped = 0;
  if (bytes >= smallest_large_page_block) {
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(range.start);
    skipped = (large_page_bytes - at % large_page_bytes) % large_page_bytes;
  }
  if (range.bytes < skipped || range.bytes - skipped < bytes) return nullptr;
  return range.start + skipped;
}

// A block of `bytes` cut out of the smallest kept range that holds it, so
// that its pages were touched before; what is left of the range on either
// side stays kept (or leaves when the table is full). nullptr when no range
// holds it (under the lock).
char* cut_from_kept(std::size_t bytes, Leaving& leaving) noexcept {
  int best = -1;
  char* best_start = nullptr;
  for (int i = 0; i < kept_count; ++i) {
    if (kept[i].bytes < bytes || (best >= 0 && kept[i].bytes >= kept[best].bytes)) continue;
    if (char* start = place_in(kept[i], bytes)) {
      best = i;
      best_start = start;
      if (kept[i].bytes == bytes) break;
    }
  }
  if (best < 0) return nullptr;
  const KeptBlock range = kept[best];
  const KeptBlock head{range.start, static_cast<std::size_t>(best_start - range.start)};
  const KeptBlock tail{best_start + bytes, range.bytes - head.bytes - bytes};
  kept_bytes -= range.bytes;
  kept[best] = kept[--kept_count];
  for (const KeptBlock& piece : {head, tail}) {
    if (piece.bytes == 0) continue;
    if (kept_count < most_kept_blocks) {
      kept[kept_count++] = piece;
      kept_bytes += piece.bytes;
    } else {
      leaving.blocks[leaving.count++] = piece;
    }
  }
  return best_start;
}

// Keeps `block` of `bytes`, joined to the kept ranges that end where it
// starts and start where it ends; false when there is no room for it in the
// table or under the cap (under the lock).
bool keep(char* block, std::size_t bytes) noexcept {
  if (kept_bytes + bytes > store_cap_bytes()) return false;
  KeptBlock joined{block, bytes};
  for (int i = 0; i < kept_count;) {
    if (kept[i].start + kept[i].bytes == joined.start) {
      joined = KeptBlock{kept[i].start, kept[i].bytes + joined.bytes};
    } else if (joined.start + joined.bytes == kept[i].start) {
      joined.bytes += kept[i].bytes;
    } else {
      ++i;
      continue;
    }
    kept_bytes -= kept[i].bytes;
    kept[i] = kept[--kept_count];
  }
  if (kept_count == most_kept_blocks) return false;  // (nothing was joined)
  kept[kept_count++] = joined;
  kept_bytes += joined.bytes;
  return true;
}

// Takes kept ranges out, the biggest first, for a new block of `bytes` that
// none of them holds, as many as it holds (the last one cut to fit, its rest
// kept): their pages, touched before, are moved into the block (under the
// lock).
void take_for_moving(std::size_t bytes, Leaving& moving) noexcept {
  std::size_t left = bytes;
  while (left > 0 && kept_count > 0) {
    const int biggest = biggest_kept();
    KeptBlock& range = kept[biggest];
    if (range.bytes > left) {  // the last one, cut to what is left
      moving.blocks[moving.count++] = KeptBlock{range.start, left};
      range.start += left;
      range.bytes -= left;
      kept_bytes -= left;
      return;
    }
    left -= range.bytes;
    take_out(biggest, moving);
  }
}

// Moves the pages of the ranges of `moving` into the new block at `block`,
// one after the other from its start, in place of its fresh pages; a range
// that cannot be moved so (one that spans mappings the system keeps apart)
// is unmapped, and the block keeps its fresh pages there.
void move_into(char* block, const Leaving& moving) noexcept {
  char* at = block;
  for (int i = 0; i < moving.count; ++i) {
    const KeptBlock& range = moving.blocks[i];
    void* moved = ::mremap(range.start, range.bytes, range.bytes, MREMAP_MAYMOVE | MREMAP_FIXED, at);
    if (moved == MAP_FAILED) ::munmap(range.start, range.bytes);
    at += range.bytes;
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

void ask_for_large_pages(char* start, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
  ::madvise(start, bytes, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

// `bytes` (a whole number of pages) mapped afresh and asked for large pages,
// starting at a large page when it is a large-page block; nullptr when the
// system has none.
char* map_block(std::size_t bytes) noexcept {
  if (bytes < smallest_large_page_block) {
    void* start = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return nullptr;
    // asked for large pages too, so that every kept range is, and a block
    // cut from ranges side by side needs no asking (which holds the
    // process's map of memory, and so every fault of its other threads)
    ask_for_large_pages(static_cast<char*>(start), bytes);
    return static_cast<char*>(start);
  }
  // mapped beside the blocks mapped before, which are whole large pages, it
  // mostly starts at a large page; else a large page more is mapped and its
  // head and tail cut off again
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  char* start = static_cast<char*>(mapped);
  if (reinterpret_cast<std::uintptr_t>(start) % large_page_bytes != 0) {
    ::munmap(mapped, bytes);
    const std::size_t slack = large_page_bytes - page_bytes();
    mapped = ::mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    char* const first = static_cast<char*>(mapped);
    start = first + (large_page_bytes - reinterpret_cast<std::uintptr_t>(first) % large_page_bytes) %
                        large_page_bytes;
    if (start > first) ::munmap(first, static_cast<std::size_t>(start - first));
    char* const end = first + bytes + slack;
    if (end > start + bytes) ::munmap(start + bytes, static_cast<std::size_t>(end - (start + bytes)));
  }
  ask_for_large_pages(start, bytes);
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
  Leaving leaving, moving;
  char* start = nullptr;
  std::size_t peak_before = 0;
  {
    const std::lock_guard<std::mutex> hold(lock);
    peak_before = peak_live_bytes;
    live_bytes += bytes;
    if (live_bytes > peak_live_bytes) peak_live_bytes = live_bytes;
    // pages of a kept range; else a new block, live from now (so that the
    // blocks other threads give back meanwhile are kept within the peak),
    // made of kept ranges moved into it as far as they go, after as many of
    // the others leave as keep the mapped bytes within the most ever live
    start = cut_from_kept(bytes, leaving);
    if (start == nullptr) {
      take_for_moving(bytes, moving);
      keep_at_most(peak_live_bytes - live_bytes, leaving);
    }
  }
  unmap(leaving);
  if (start != nullptr) return start;
  start = map_block(bytes);
  if (start == nullptr) {
    unmap(moving);
    moving.count = 0;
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
  move_into(start, moving);
  return start;
}

void give_back_block(void* block, std::size_t request) noexcept {
  const std::size_t bytes = block_bytes(request);
  watch_forks();
  {
    const std::lock_guard<std::mutex> hold(lock);
    live_bytes -= bytes;
    if (keep(static_cast<char*>(block), bytes)) return;
  }
  ::munmap(block, bytes);
}

void release_kept_blocks() noexcept {
  watch_forks();
  Leaving leaving;
  {
    const std::lock_guard<std::mutex> hold(lock);
    keep_at_most(0, leaving);
  }
  unmap(leaving);
}

StoreFigures store_figures() {
  watch_forks();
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
