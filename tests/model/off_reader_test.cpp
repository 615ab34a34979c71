#include <gtest/gtest.h>

#include "model/off_reader.h"

namespace {

using Lists = std::map<int, std::vector<int>>;

// Two quads sharing the edge 1-4:
//   3---4---5
//   |   |   |
//   0---1---2
TEST(OffReader, TwoQuadsGiveTheMapsInFirstMetOrder) {
  const char* text =
      "OFF\n6 2 7\n0 0 0\n1 0 0\n2 0 0\n0 1 0\n1 1 0\n2 1 0\n4 0 1 4 3\n4 1 2 5 4\n";
  std::optional<Model> model = parse_off(text);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->vertices, (std::vector<std::vector<float>>{
                                 {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}));
  EXPECT_EQ(model->faces, (std::vector<std::vector<int>>{{4, 0, 1, 4, 3}, {4, 1, 2, 5, 4}}));
  EXPECT_EQ(model->faces_for_vertex, (Lists{{0, {0}}, {1, {0, 1}}, {2, {1}}, {3, {0}}, {4, {0, 1}}, {5, {1}}}));
  EXPECT_EQ(model->direct_neighbours_for_vertex,
            (Lists{{0, {1, 3}}, {1, {0, 4, 2}}, {2, {1, 5}}, {3, {4, 0}}, {4, {1, 3, 5}}, {5, {2, 4}}}));
  EXPECT_EQ(model->non_direct_neighbours_for_vertex,
            (Lists{{0, {4}}, {1, {3, 5}}, {2, {4}}, {3, {1}}, {4, {0, 2}}, {5, {1}}}));
}

}  // namespace
