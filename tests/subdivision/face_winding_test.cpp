// Faces turned the other way round, the first corner kept, on one thread and
// on several.

#include <gtest/gtest.h>

#include <vector>

#include "sqrt2/array.h"
#include "subdivision/face_winding.h"
#include "support/thread_count.h"

namespace {

sqrt2::array<int> ints(const std::vector<int>& values) { return sqrt2::array<int>(values.begin(), values.end()); }

// A triangle, a quad, a pentagon and a quad again, corners worked by hand.
TEST(ReverseFaces, EachFaceGoesTheOtherWayFromItsFirstCorner) {
  const sqrt2::array<int> offsets = ints({0, 3, 7, 12, 16});
  sqrt2::array<int> corners = ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 3, 5, 7});
  reverse_faces(offsets, corners);
  EXPECT_EQ(corners, (std::vector<int>{0, 2, 1, 3, 6, 5, 4, 7, 11, 10, 9, 8, 1, 7, 5, 3}));
  // twice is as before
  reverse_faces(offsets, corners);
  EXPECT_EQ(corners, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 3, 5, 7}));
  // no faces
  sqrt2::array<int> none;
  reverse_faces(ints({0}), none);
  EXPECT_TRUE(none.empty());
}

// Faces of every size 3 .. 9 in ranges of 100 on seven threads: the corners
// of one thread.
TEST(ReverseFaces, SevenThreadsGiveTheCornersOfOne) {
  sqrt2::array<int> offsets = ints({0}), corners;
  for (int f = 0; f < 5000; ++f) {
    const int size = 3 + f % 7;
    for (int k = 0; k < size; ++k) corners.push_back((f * 31 + k * 7) % 1000);
    offsets.push_back(static_cast<int>(corners.size()));
  }
  sqrt2::array<int> one = corners, seven = corners;
  reverse_faces(offsets, one);
  {
    const ThreadCount threads(7, 100);
    reverse_faces(offsets, seven);
  }
  EXPECT_TRUE(one == seven);
  EXPECT_FALSE(one == corners);
}

}  // namespace
