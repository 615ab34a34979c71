// Lists grouped by key: each key's values in the order the entries come, the
// same on one thread and on seven whatever the pieces.

#include "parallel/group_by_key.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "support/thread_count.h"

namespace {

// Units of work of 0 to 5 entries each, keys drawn from few or many, one key
// far more common than the rest.
struct Stream {
  std::vector<std::vector<std::pair<int, int>>> units;  // (key, value) in order
};

Stream random_stream(int keys, int units, unsigned seed) {
  std::mt19937 rng(seed);
  Stream stream;
  int value = 0;
  for (int u = 0; u < units; ++u) {
    std::vector<std::pair<int, int>>& unit = stream.units.emplace_back();
    for (int e = static_cast<int>(rng() % 6); e > 0; --e)
      unit.push_back({rng() % 3 == 0 ? keys / 2 : static_cast<int>(rng() % static_cast<unsigned>(keys)), value++});
  }
  return stream;
}

std::pair<std::vector<int>, std::vector<int>> grouped(const Stream& stream, int keys) {
  std::vector<int> offsets, values;
  group_by_key<int>(
      keys, static_cast<long long>(stream.units.size()),
      [&](long long first, long long last, const auto& put) {
        for (long long u = first; u < last; ++u)
          for (const auto& [key, value] : stream.units[static_cast<std::size_t>(u)]) put(key, value);
      },
      offsets, values);
  return {offsets, values};
}

TEST(GroupByKey, ListsHoldEachKeysValuesInOrderOnOneThreadAndOnSeven) {
  for (int keys : {1, 2, 7, 1000}) {
    const Stream stream = random_stream(keys, 3000, static_cast<unsigned>(keys));
    // the lists as plain appends give them
    std::vector<std::vector<int>> lists(static_cast<std::size_t>(keys));
    for (const auto& unit : stream.units)
      for (const auto& [key, value] : unit) lists[static_cast<std::size_t>(key)].push_back(value);
    std::vector<int> offsets{0}, values;
    for (const std::vector<int>& list : lists) {
      values.insert(values.end(), list.begin(), list.end());
      offsets.push_back(static_cast<int>(values.size()));
    }
    SCOPED_TRACE(std::to_string(keys) + " keys");
    EXPECT_EQ(grouped(stream, keys), std::make_pair(offsets, values)) << "one thread";
    for (long long piece : {1LL, 5LL, 200LL}) {
      const ThreadCount seven(7, piece);
      EXPECT_EQ(grouped(stream, keys), std::make_pair(offsets, values)) << "seven threads, pieces of " << piece;
    }
  }
}

TEST(GroupByKey, NoEntriesGiveEmptyListsForEveryKey) {
  const Stream empty{std::vector<std::vector<std::pair<int, int>>>(50)};
  const ThreadCount seven(7, 2);
  EXPECT_EQ(grouped(empty, 9), std::make_pair(std::vector<int>(10, 0), std::vector<int>{}));
  EXPECT_EQ(grouped(empty, 0), std::make_pair(std::vector<int>{0}, std::vector<int>{}));
}

}  // namespace
