#pragma once

// Making the neighbour lists of a mesh (GroupedLists): make_lists_by_key, two
// lists per key made key by key; keep_first_meetings for a list made of
// meetings.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <utility>
#include <vector>

#include "model/grouped_lists.h"
#include "parallel/parallel.h"
#include "sqrt2/array.h"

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

// One of the two lists of a range of keys while make_lists_by_key makes them:
// in the range's room in the whole array as long as they fit there, and in
// a spill array of the range's own after that. The list of the key being
// made is always in one piece, key_list(list)[0 .. key_length(list)): when
// it outgrows the room, it moves to the spill whole.
struct RangeList {
  int* key_first = nullptr;   // the list of the key being made
  int* end = nullptr;         // one past the last entry
  int* limit = nullptr;       // one past the last place of the room or the spill
  std::size_t room_size = 0;  // the room's size
  std::size_t in_room = 0;    // entries left in the room once the lists spilled
  bool spilled = false;
  int* room = nullptr;
  int* base = nullptr;        // the room or the spill, whichever holds `end`
  sqrt2::array<int> spill;    // its size is its capacity
};

inline int* key_list(RangeList& list) { return list.key_first; }
inline std::size_t key_length(const RangeList& list) { return static_cast<std::size_t>(list.end - list.key_first); }

// Entries of the range so far.
inline std::size_t range_length(const RangeList& list) {
  return list.in_room + static_cast<std::size_t>(list.end - list.base);
}

// The room is full: the key's list so far moves to a spill array of twice
// the room it needs, or to one twice as big as before. (Out of line: the
// common put stays a compare and a store.)
[[gnu::noinline]] inline void spill_lists(RangeList& list) {
  const std::size_t length = key_length(list);
  const std::size_t kept = list.spilled ? static_cast<std::size_t>(list.key_first - list.spill.data()) : 0;
  sqrt2::array<int> larger(std::max<std::size_t>({64, 2 * length, 2 * list.spill.size()}));
  int* const from = list.spilled ? list.spill.data() : list.key_first;
  std::copy(from, list.end, larger.data());
  if (!list.spilled) list.in_room = static_cast<std::size_t>(list.key_first - list.room);
  list.spilled = true;
  list.spill.swap(larger);
  list.base = list.spill.data();
  list.key_first = list.spill.data() + kept;
  list.end = list.key_first + length;
  list.limit = list.spill.data() + list.spill.size();
}

inline void put(RangeList& list, int value) {
  if (list.end == list.limit) spill_lists(list);
  *list.end++ = value;
}

// The key's list cut to its first `length` entries.
inline void keep_length(RangeList& list, std::size_t length) { list.end = list.key_first + length; }

// A meeting of `partner` in list `list` (0 or 1) of key `key`, put at the
// end of `into`. When the key's lists are short (`by_table`), `seen` drops a
// partner met before at once; long lists take every meeting and are kept by
// keep_first_meetings once they are whole. True when `partner` was put in.
inline bool meet(RangeList& into, SeenPartners& seen, bool by_table, int key, int list, int partner) {
  if (by_table && !first_meeting(seen, key, list, partner)) return false;
  put(into, partner);
  return true;
}

// Sizes of the two lists of a range of keys.
struct ListSizes {
  long long first = 0;
  long long second = 0;
};

// Two lists for each key, made key after key by the caller:
// make(k, first, second, seen) puts the lists of key k into the two
// RangeLists, `seen` being a SeenPartners table of the range's own. The keys
// are made in ranges, on the threads the program allows. `expected(begin,
// end)` gives the sizes of the lists of keys [begin, end) as a closed mesh
// has them, and `slack(begin, end)` the room they may take while they are
// made beyond that. Each range makes its lists straight into their place in
// the whole array when the sizes before it are as expected; otherwise, or
// when its own differ, the ranges are copied into a new array one after the
// other. Returns false, leaving the lists unspecified, when the entries of
// either list would number more than INT_MAX.
template <class Expected, class Slack, class Make>
bool make_lists_by_key(int key_count, const Expected& expected, const Slack& slack, const Make& make,
                       GroupedLists& first, GroupedLists& second) {
  GroupedLists* const lists[2] = {&first, &second};
  const int ranges = parallel::range_count(key_count);
  auto range_begin = [&](int r) { return static_cast<int>(static_cast<long long>(key_count) * r / ranges); };

  // each range's room in the whole array: its expected sizes, and the last
  // range's slack too, since no range comes after it
  std::vector<ListSizes> room(static_cast<std::size_t>(ranges));
  parallel::for_pieces(ranges, [&](int r) { room[r] = expected(range_begin(r), range_begin(r + 1)); });
  const long long last_slack = slack(range_begin(ranges - 1), key_count);
  room[ranges - 1].first += last_slack;
  room[ranges - 1].second += last_slack;
  std::vector<long long> room_start[2];
  for (int l = 0; l < 2; ++l) {
    room_start[l].assign(static_cast<std::size_t>(ranges) + 1, 0);
    for (int r = 0; r < ranges; ++r)
      room_start[l][r + 1] = room_start[l][r] + (l == 0 ? room[r].first : room[r].second);
  }
  // rooms beyond what a list may hold are given up: every range spills
  const bool rooms = room_start[0][ranges] <= INT_MAX && room_start[1][ranges] <= INT_MAX;
  if (!rooms)
    for (int l = 0; l < 2; ++l) std::fill(room_start[l].begin(), room_start[l].end(), 0);
  sqrt2::array<int> whole[2];
  std::vector<RangeList> parts(2 * static_cast<std::size_t>(ranges));  // first, second of each range
  for (int l = 0; l < 2; ++l) {
    whole[l].resize(static_cast<std::size_t>(room_start[l][ranges]));
    for (int r = 0; r < ranges; ++r) {
      RangeList& part = parts[2 * static_cast<std::size_t>(r) + l];
      part.room_size = static_cast<std::size_t>(room_start[l][r + 1] - room_start[l][r]);
      part.room = part.base = part.key_first = part.end = whole[l].data() + room_start[l][r];
      part.limit = part.room + part.room_size;
    }
    lists[l]->offsets.resize(static_cast<std::size_t>(key_count) + 1);
    lists[l]->offsets[0] = 0;
  }

  std::atomic<bool> too_long{false};
  parallel::for_pieces(ranges, [&](int r) {
    // made on the thread's own stack: the parts of neighbouring ranges share
    // cache lines
    RangeList first_part = std::move(parts[2 * static_cast<std::size_t>(r)]);
    RangeList second_part = std::move(parts[2 * static_cast<std::size_t>(r) + 1]);
    SeenPartners seen;
    for (int k = range_begin(r); k < range_begin(r + 1); ++k) {
      first_part.key_first = first_part.end;
      second_part.key_first = second_part.end;
      make(k, first_part, second_part, seen);
      const std::size_t first_made = range_length(first_part);
      const std::size_t second_made = range_length(second_part);
      if (first_made > static_cast<std::size_t>(INT_MAX) || second_made > static_cast<std::size_t>(INT_MAX)) {
        too_long = true;
        return;
      }
      first.offsets[k + 1] = static_cast<int>(first_made);
      second.offsets[k + 1] = static_cast<int>(second_made);
    }
    parts[2 * static_cast<std::size_t>(r)] = std::move(first_part);
    parts[2 * static_cast<std::size_t>(r) + 1] = std::move(second_part);
  });
  if (too_long) return false;

  // where each range's lists start; in place when every range before it
  // filled its room exactly and none spilled, or whole in the spill of a
  // single range that spilled at its start; else copied into place
  bool copied[2] = {false, false};
  std::vector<long long> start[2];
  for (int l = 0; l < 2; ++l) {
    start[l].assign(static_cast<std::size_t>(ranges) + 1, 0);
    bool in_place = true;
    for (int r = 0; r < ranges; ++r) {
      const RangeList& part = parts[2 * static_cast<std::size_t>(r) + l];
      const std::size_t size = range_length(part);
      start[l][r + 1] = start[l][r] + static_cast<long long>(size);
      in_place = in_place && !part.spilled && (r == ranges - 1 || size == part.room_size);
    }
    if (start[l][ranges] > INT_MAX) return false;
    if (in_place) {
      whole[l].resize(static_cast<std::size_t>(start[l][ranges]));
      lists[l]->values.swap(whole[l]);
    } else if (ranges == 1 && parts[l].spilled && parts[l].in_room == 0) {
      parts[l].spill.resize(range_length(parts[l]));
      lists[l]->values.swap(parts[l].spill);
    } else {
      lists[l]->values.resize(static_cast<std::size_t>(start[l][ranges]));
      copied[l] = true;
    }
  }
  parallel::for_pieces(ranges, [&](int r) {
    for (int l = 0; l < 2; ++l) {
      RangeList& part = parts[2 * static_cast<std::size_t>(r) + l];
      const long long at = start[l][r];
      if (at != 0)
        for (int k = range_begin(r); k < range_begin(r + 1); ++k) lists[l]->offsets[k + 1] += static_cast<int>(at);
      if (!copied[l]) continue;
      const std::size_t room_entries = part.spilled ? part.in_room : range_length(part);
      std::copy(part.room, part.room + room_entries, lists[l]->values.begin() + at);
      if (part.spilled) std::copy(part.spill.data(), part.end, lists[l]->values.begin() + at + room_entries);
      sqrt2::array<int>().swap(part.spill);
    }
  });
  return true;
}

// Sizes of lists that hold one entry per entry of the lists of keys
// [first, last) of `offsets` (a grouped list's offsets).
template <class Offsets>
long long entries_of_keys(const Offsets& offsets, int first, int last) {
  return static_cast<long long>(offsets[last] - offsets[first]);
}

// Room for lists made from the lists of keys [first, last) of `offsets`
// that take, while each one is made, up to two more entries per entry:
// twice the longest.
template <class Offsets>
long long slack_for_lists(const Offsets& offsets, int first, int last) {
  int longest = 0;
  for (int k = first; k < last; ++k) longest = std::max(longest, offsets[k + 1] - offsets[k]);
  return 2LL * longest;
}

// Keeps the first meeting of each value of the key's list, in order: a
// linear search for short lists, a sort of (value, position) pairs for long
// ones.
inline void keep_first_meetings(RangeList& list) {
  constexpr std::size_t short_list = 32;
  const std::size_t size = key_length(list);
  int* first = key_list(list);
  std::size_t kept = 0;
  if (size <= short_list) {
    for (std::size_t k = 0; k < size; ++k)
      if (std::find(first, first + kept, first[k]) == first + kept) first[kept++] = first[k];
    keep_length(list, kept);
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
  keep_length(list, kept);
}
