#pragma once

// Making lists grouped by key (offsets plus one flat array, GroupedLists):
// group_by_key, a counting sort of a stream of entries that keeps, within
// each key, the order in which the entries come; make_lists_by_key, two lists
// per key made key by key; keep_first_meetings for a list made of meetings.
//
// group_by_key:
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
#include <climits>
#include <cstddef>
#include <memory>
#include <vector>

#include "model/mesh_arrays.h"
#include "model/parallel.h"
#include "model/working_array.h"

// Fills offsets (key_count + 1 entries) and values (a std::vector or a
// WorkingArray) so that the list of key k is values[offsets[k] .. offsets[k + 1]),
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
  const std::unique_ptr<Entry[]> entries(new Entry[static_cast<std::size_t>(total)]);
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
    const Entry* first = entries.get() + block_start[b];
    const Entry* last = entries.get() + block_start[b + 1];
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

// The partners already met while a key's two short lists are made: a small
// open-addressed table of (key, list, partner) that needs no clearing
// between keys, since an entry of another key counts as a free slot.
struct SeenPartners {
  static constexpr unsigned size = 256;
  static constexpr int most = 64;  // partners met per list at most: the table stays half empty
  unsigned long long slot[size];
  SeenPartners() { std::fill(slot, slot + size, ~0ULL); }
};

// True the first time `partner` is met in list `list` (0 or 1) of key `key`
// (below INT_MAX).
inline bool first_meeting(SeenPartners& seen, int key, int list, int partner) {
  const unsigned long long owner = static_cast<unsigned>(key);
  const unsigned long long entry = owner << 33 | static_cast<unsigned long long>(list) << 32 | static_cast<unsigned>(partner);
  for (unsigned h = (static_cast<unsigned>(partner) * 2654435761u) >> 24;; h = (h + 1) % SeenPartners::size) {
    unsigned long long& slot = seen.slot[h];
    if (slot == entry) return false;
    if (slot >> 33 != owner) {
      slot = entry;
      return true;
    }
  }
}

// A meeting of `partner` in list `list` (0 or 1) of key `key`, put at the
// end of `into`. When the key's lists are short (`by_table`), `seen` drops a
// partner met before at once; long lists take every meeting and are kept by
// keep_first_meetings once they are whole. True when `partner` was put in.
inline bool meet(WorkingArray<int>& into, SeenPartners& seen, bool by_table, int key, int list, int partner) {
  if (by_table && !first_meeting(seen, key, list, partner)) return false;
  into.push_back(partner);
  return true;
}

// Two lists for each key, made key after key by the caller:
// make(k, first, second, seen) appends the lists of key k to the two vectors
// (WorkingArray<int>), `seen` being a SeenPartners table of the range's own. The
// keys are made in ranges, on the threads the program allows, each range into
// vectors of its own (`expected(begin, end)` entries reserved, enough for
// each of the two lists as a rule), and the ranges are then put in place one
// after the other. Returns false, leaving the lists unspecified, when the
// entries of either list would number more than INT_MAX.
template <class Expected, class Make>
bool make_lists_by_key(int key_count, const Expected& expected, const Make& make, GroupedLists& first,
                       GroupedLists& second) {
  first.offsets.resize(static_cast<std::size_t>(key_count) + 1);
  second.offsets.resize(static_cast<std::size_t>(key_count) + 1);
  first.offsets[0] = second.offsets[0] = 0;
  const int ranges = parallel::range_count(key_count);
  auto range_begin = [&](int r) { return static_cast<int>(static_cast<long long>(key_count) * r / ranges); };
  std::vector<WorkingArray<int>> parts(2 * static_cast<std::size_t>(ranges));  // first, second of each range
  parallel::for_pieces(ranges, [&](int r) {
    WorkingArray<int>& first_part = parts[2 * static_cast<std::size_t>(r)];
    WorkingArray<int>& second_part = parts[2 * static_cast<std::size_t>(r) + 1];
    const std::size_t reserved = static_cast<std::size_t>(expected(range_begin(r), range_begin(r + 1)));
    first_part.reserve(reserved);
    second_part.reserve(reserved);
    SeenPartners seen;
    for (int k = range_begin(r); k < range_begin(r + 1); ++k) {
      make(k, first_part, second_part, seen);
      if (first_part.size() > static_cast<std::size_t>(INT_MAX) || second_part.size() > static_cast<std::size_t>(INT_MAX))
        return;
      first.offsets[k + 1] = static_cast<int>(first_part.size());
      second.offsets[k + 1] = static_cast<int>(second_part.size());
    }
  });
  // where each range's lists start
  std::vector<long long> part_start(2 * static_cast<std::size_t>(ranges) + 2, 0);
  for (std::size_t p = 0; p < parts.size(); ++p) part_start[p + 2] = part_start[p] + static_cast<long long>(parts[p].size());
  if (part_start[parts.size()] > INT_MAX || part_start[parts.size() + 1] > INT_MAX) return false;
  if (ranges == 1) {
    first.values.swap(parts[0]);
    second.values.swap(parts[1]);
    return true;
  }
  first.values.resize(static_cast<std::size_t>(part_start[parts.size()]));
  second.values.resize(static_cast<std::size_t>(part_start[parts.size() + 1]));
  parallel::for_pieces(ranges, [&](int r) {
    const std::size_t p = 2 * static_cast<std::size_t>(r);
    for (int k = range_begin(r); k < range_begin(r + 1); ++k) {
      first.offsets[k + 1] += static_cast<int>(part_start[p]);
      second.offsets[k + 1] += static_cast<int>(part_start[p + 1]);
    }
    std::copy(parts[p].begin(), parts[p].end(), first.values.begin() + part_start[p]);
    std::copy(parts[p + 1].begin(), parts[p + 1].end(), second.values.begin() + part_start[p + 1]);
    WorkingArray<int>().swap(parts[p]);
    WorkingArray<int>().swap(parts[p + 1]);
  });
  return true;
}

// Room for lists made from the lists of keys [first, last) of `offsets` (a
// grouped list's offsets) that hold one entry per entry there but, while each
// one is made, up to two more per entry: their total, and twice the longest.
template <class Offsets>
long long room_for_lists(const Offsets& offsets, int first, int last) {
  int longest = 0;
  for (int k = first; k < last; ++k) longest = std::max(longest, offsets[k + 1] - offsets[k]);
  return static_cast<long long>(offsets[last] - offsets[first]) + 2LL * longest;
}

// Keeps the first meeting of each value of list[from ..], in order: a linear
// search for short lists, a sort of (value, position) pairs for long ones.
template <class List>
void keep_first_meetings(List& list, std::size_t from) {
  constexpr std::size_t short_list = 32;
  const std::size_t size = list.size() - from;
  int* first = list.data() + from;
  std::size_t kept = 0;
  if (size <= short_list) {
    for (std::size_t k = 0; k < size; ++k)
      if (std::find(first, first + kept, first[k]) == first + kept) first[kept++] = first[k];
    list.resize(from + kept);
    return;
  }
  std::vector<long long> keys;
  keys.reserve(size);
  for (std::size_t k = 0; k < size; ++k)
    keys.push_back(static_cast<long long>(first[k]) << 32 | static_cast<long long>(k));
  std::sort(keys.begin(), keys.end());
  long long previous = -1;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const long long value = keys[k] >> 32;
    if (value != previous) keys[kept++] = keys[k] & 0xffffffffLL;
    previous = value;
  }
  keys.resize(kept);
  std::sort(keys.begin(), keys.end());
  for (std::size_t k = 0; k < kept; ++k) first[k] = first[static_cast<std::size_t>(keys[k])];
  list.resize(from + kept);
}
