// Two lists per key, made key by key: the first meetings of each key in the
// order they come, the same on one thread and on seven whatever the pieces.

#include "model/lists_by_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/thread_count.h"

namespace {

// Two lists per key made from meetings with repeats: short lists kept by the
// table as they are met, long ones (well over their final size while they
// are made) kept once whole. The room each range is given may be exact,
// too big or too small, or none at all; the lists must come out the same.
struct Meetings {
  std::vector<std::vector<int>> first, second;  // meetings of each key, in order
};

Meetings random_meetings(int keys, unsigned seed) {
  std::mt19937 rng(seed);
  Meetings meetings;
  for (int k = 0; k < keys; ++k) {
    const bool long_key = rng() % 50 == 0;
    for (std::vector<std::vector<int>>* lists : {&meetings.first, &meetings.second}) {
      std::vector<int>& list = lists->emplace_back();
      const int length = long_key ? 60 + static_cast<int>(rng() % 60) : static_cast<int>(rng() % 7);
      for (int e = 0; e < length; ++e) list.push_back(static_cast<int>(rng() % (long_key ? 40u : 5u)));
    }
  }
  return meetings;
}

std::vector<int> first_meetings(const std::vector<int>& list) {
  std::vector<int> kept;
  for (int value : list)
    if (std::find(kept.begin(), kept.end(), value) == kept.end()) kept.push_back(value);
  return kept;
}

// Offsets and values of both lists: {first offsets, first values, second
// offsets, second values}.
using Arrays = std::vector<std::vector<int>>;

// The lists made by plain appends.
Arrays plain_lists(const Meetings& meetings) {
  Arrays arrays(4);
  int l = 0;
  for (const std::vector<std::vector<int>>* lists : {&meetings.first, &meetings.second}) {
    std::vector<int>& offsets = arrays[2 * l];
    std::vector<int>& values = arrays[2 * l + 1];
    offsets.push_back(0);
    for (const std::vector<int>& list : *lists) {
      for (int value : first_meetings(list)) values.push_back(value);
      offsets.push_back(static_cast<int>(values.size()));
    }
    ++l;
  }
  return arrays;
}

enum class Room { exact, one_more_per_key, one_less_per_key, one_key_off, none };

Arrays made_lists(const Meetings& meetings, Room room) {
  const int keys = static_cast<int>(meetings.first.size());
  auto sizes = [&](int first, int last) {
    ListSizes sizes;
    for (int k = first; k < last; ++k) {
      long long extra = 0;
      if (room == Room::one_more_per_key) extra = 1;
      if (room == Room::one_less_per_key) extra = -1;
      if (room == Room::one_key_off && k == keys / 3) extra = 1;
      sizes.first += static_cast<long long>(first_meetings(meetings.first[k]).size()) + extra;
      sizes.second += static_cast<long long>(first_meetings(meetings.second[k]).size()) + extra;
    }
    if (room == Room::none) return ListSizes{};
    return ListSizes{std::max(0LL, sizes.first), std::max(0LL, sizes.second)};
  };
  auto slack = [&](int first, int last) {
    std::size_t longest = 0;
    for (int k = first; k < last; ++k)
      longest = std::max({longest, meetings.first[k].size(), meetings.second[k].size()});
    return room == Room::none ? 0LL : static_cast<long long>(longest);
  };
  GroupedLists first, second;
  const bool made = make_lists_by_key(
      keys, sizes, slack,
      [&](int k, RangeList& first_list, RangeList& second_list, SeenPartners& seen) {
        const bool short_lists = meetings.first[k].size() < 32;
        int list = 0;
        for (RangeList* into : {&first_list, &second_list}) {
          for (int value : (list == 0 ? meetings.first : meetings.second)[k])
            meet(*into, seen, short_lists, k, list, value);
          if (!short_lists) keep_first_meetings(*into);
          ++list;
        }
      },
      first, second);
  EXPECT_TRUE(made);
  return {std::vector<int>(first.offsets.begin(), first.offsets.end()),
          std::vector<int>(first.values.begin(), first.values.end()),
          std::vector<int>(second.offsets.begin(), second.offsets.end()),
          std::vector<int>(second.values.begin(), second.values.end())};
}

TEST(MakeListsByKey, GivesTheFirstMeetingsOfEachKeyWhateverRoomTheRangesHad) {
  for (int keys : {0, 1, 9, 2000}) {
    const Meetings meetings = random_meetings(keys, static_cast<unsigned>(keys) + 7);
    const Arrays plain = plain_lists(meetings);
    for (Room room : {Room::exact, Room::one_more_per_key, Room::one_less_per_key, Room::one_key_off, Room::none}) {
      SCOPED_TRACE(std::to_string(keys) + " keys, room case " + std::to_string(static_cast<int>(room)));
      EXPECT_EQ(made_lists(meetings, room), plain) << "one thread";
      for (long long piece : {1LL, 5LL, 200LL}) {
        const ThreadCount seven(7, piece);
        EXPECT_EQ(made_lists(meetings, room), plain) << "seven threads, pieces of " << piece;
      }
    }
  }
}

}  // namespace
