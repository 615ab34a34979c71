#pragma once

#include <cstddef>

#include "sqrt2/array.h"

// Lists grouped by key: the list of key k is values[offsets[k] .. offsets[k + 1]).
// offsets has one entry more than there are keys and starts at 0.
struct GroupedLists {
  sqrt2::array<int> offsets;
  sqrt2::array<int> values;
};

// Number of keys of `lists` (0 for lists that were never filled).
inline int key_count(const GroupedLists& lists) {
  return lists.offsets.empty() ? 0 : static_cast<int>(lists.offsets.size() - 1);
}

// Fills `lists` with `keys` empty lists (offsets all 0, no values).
inline void clear_lists(GroupedLists& lists, int keys) {
  lists.offsets.assign(static_cast<std::size_t>(keys) + 1, 0);
  lists.values.clear();
}
