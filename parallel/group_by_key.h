#pragma once

// group_by_key: lists grouped by key (offsets plus one flat array) by a
// counting sort of a stream of entries that keeps, within each key, the order
// in which the entries come.
//
// The entries come from units of work (faces, quads) through the caller's
// emit(first, last, put), which calls put(key, value) for the entries of
// units [first, last) in order. On one thread that is a count, a sum and a
// fill, emit running twice over all units. On several it stays the same sort:
// the units are cut into ranges and the keys into blocks; each range counts
// and then copies its entries into the place of their block (the ranges in
// order, so each block holds its entries in their order), and each block is
// then counting-sorted on its own. No step depends on which thread is first.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "parallel/parallel.h"
#include "sqrt2/array.h"

// Fills offsets (key_count + 1 entries) and values (a std::vector or a
// sqrt2::array) so that the list of key k is values[offsets[k] .. offsets[k + 1]),
// in the order emit gives them. Every key is in [0, key_count); the entries
// number at most INT_MAX.
template <class Value, class Emit, class Offsets, class Values>
void group_by_key(int key_count, long long units, const Emit& emit, Offsets& offsets, Values& values) {
  const int ranges = parallel::range_count(units);
  if (ranges == 1 || key_count < 2) {
    // count into offsets one place ahead, sum, and fill through them, which
    // leaves each offset at the start of its list
    offsets.assign(static_cast<std::size_t>(key_count) + 2, 0);
    emit(0LL, units, [&](int key, const Value&) { ++offsets[static_cast<std::size_t>(key) + 2]; });
    for (std::size_t k = 2; k < offsets.size(); ++k) offsets[k] += offsets[k - 1];
    values.resize(static_cast<std::size_t>(offsets.back()));
    emit(0LL, units, [&](int key, const Value& value) {
      values[static_cast<std::size_t>(offsets[static_cast<std::size_t>(key) + 1]++)] = value;
    });
    offsets.pop_back();
    return;
  }

  // blocks of a power of two keys, one to two per range: a shift finds an
  // entry's block, where a division would cost more than the rest of its count
  int block_shift = 0;
  while ((1LL << block_shift) * ranges * 2 < key_count) ++block_shift;
  const int block_size = 1 << block_shift;
  const int blocks = static_cast<int>((static_cast<long long>(key_count) + block_size - 1) >> block_shift);
  auto unit_begin = [&](int r) { return units * r / ranges; };
  // place[r * blocks + b]: entries of range r in block b, then where they go
  std::vector<long long> place(static_cast<std::size_t>(ranges) * blocks, 0);
  parallel::for_pieces(ranges, [&](int r) {
    long long* count = place.data() + static_cast<std::size_t>(r) * blocks;
    emit(unit_begin(r), unit_begin(r + 1), [&](int key, const Value&) { ++count[key >> block_shift]; });
  });
  std::vector<long long> block_start(static_cast<std::size_t>(blocks) + 1, 0);
  long long total = 0;
  for (int b = 0; b < blocks; ++b) {
    block_start[b] = total;
    for (int r = 0; r < ranges; ++r) {
      long long& slot = place[static_cast<std::size_t>(r) * blocks + b];
      const long long count = slot;
      slot = total;
      total += count;
    }
  }
  block_start[blocks] = total;

  struct Entry {
    int key;
    Value value;
  };
  // on large pages as the lists are: the scatter below is the first to
  // touch them, from every thread
  sqrt2::array<Entry> entries;
  entries.resize(static_cast<std::size_t>(total));
  parallel::for_pieces(ranges, [&](int r) {
    long long* next = place.data() + static_cast<std::size_t>(r) * blocks;
    emit(unit_begin(r), unit_begin(r + 1),
         [&](int key, const Value& value) { entries[static_cast<std::size_t>(next[key >> block_shift]++)] = {key, value}; });
  });

  offsets.resize(static_cast<std::size_t>(key_count) + 1);
  offsets[static_cast<std::size_t>(key_count)] = static_cast<int>(total);
  values.resize(static_cast<std::size_t>(total));
  parallel::for_pieces(blocks, [&](int b) {
    const int first_key = b * block_size;
    const int keys = std::min(block_size, key_count - first_key);
    int* start = offsets.data() + first_key;
    std::fill(start, start + keys, 0);
    const Entry* first = entries.data() + block_start[b];
    const Entry* last = entries.data() + block_start[b + 1];
    for (const Entry* e = first; e != last; ++e)
      if (e->key - first_key + 1 < keys) ++start[e->key - first_key + 1];
    long long sum = block_start[b];
    for (int k = 0; k < keys; ++k) {
      sum += start[k];
      start[k] = static_cast<int>(sum);
    }
    std::vector<int> next(start, start + keys);
    for (const Entry* e = first; e != last; ++e)
      values[static_cast<std::size_t>(next[e->key - first_key]++)] = e->value;
  });
}

