#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "subdivision/vertex_rules.h"
#include "support/float_bits.h"
#include "support/vertex_rules.h"

namespace {

using Positions = std::vector<std::vector<float>>;
using Lists = std::map<int, std::vector<int>>;

// Positions compared bit for bit: -0 differs from 0, and every last bit counts.
void expect_bits(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < actual.size(); ++k)
    EXPECT_EQ(to_bits(actual[k]), to_bits(expected[k])) << "coordinate " << k << ": " << actual[k] << " vs " << expected[k];
}

std::vector<float> moved(float alpha, float beta, int vertex, const Positions& vertices, const Lists& direct,
                         const Lists& non_direct) {
  return reposition_vertex(alpha, beta, vertex, vertices, {}, {}, direct, non_direct);
}

TEST(MiddleVertexOfFace, IsTheMeanOfTheCornersInFloat) {
  const Positions vertices{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {4, 0, 0}, {0, 4, 0}};
  struct Case {
    std::vector<int> face;
    std::vector<float> middle;
  } cases[] = {
      {{4, 0, 1, 2, 3}, {1, 1, 0}},
      {{3, 0, 4, 5}, {1.3333334f, 1.3333334f, 0}},  // 4/3 rounded to float
      {{3, 2, 2, 2}, {2, 2, 0}},                    // a corner repeated: counted each time
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face[0]);
    expect_bits(middle_vertex_of_face(vertices, c.face, c.face[0]), c.middle);
  }
}

TEST(MiddleVertexOfFace, SumsStartFromZeroAndFollowTheFaceOrder) {
  // Starting the sums at +0 makes a face of -0 coordinates give +0.
  const Positions zeros{{-0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -0.0f}, {-0.0f, -0.0f, -0.0f}};
  expect_bits(middle_vertex_of_face(zeros, {3, 0, 1, 2}, 3), {0, 0, 0});

  // 1e8 + 1 - 1e8 is 0 in float, 1e8 - 1e8 + 1 is 1: the face order decides.
  const Positions far{{1e8f, 0, 0}, {1, 0, 0}, {-1e8f, 0, 0}};
  expect_bits(middle_vertex_of_face(far, {3, 0, 1, 2}, 3), {0, 0, 0});
  expect_bits(middle_vertex_of_face(far, {3, 0, 2, 1}, 3), {1.0f / 3.0f, 0, 0});
}

TEST(MiddleVertexOfFace, ZeroCountAndMissingCornersAreDefined) {
  const Positions vertices{{2, 4, 6}, {4, 4, 4}};
  expect_bits(middle_vertex_of_face(vertices, {0}, 0), {0, 0, 0});
  expect_bits(middle_vertex_of_face(vertices, {3, 0, 1, 2}, -1), {0, 0, 0});
  // Corners the record lacks, or outside the vertex list, read as the origin.
  expect_bits(middle_vertex_of_face(vertices, {2, 0}, 2), {1, 2, 3});
  expect_bits(middle_vertex_of_face(vertices, {2, 0, 7}, 2), {1, 2, 3});
  expect_bits(middle_vertex_of_face(vertices, {2, 0, -1}, 2), {1, 2, 3});
  expect_bits(middle_vertex_of_face({{1, 2}, {2, 4, 6}}, {2, 0, 1}, 2), {1, 2, 3});
}

TEST(RepositionVertex, CubeCornerMovesToMinusTwo) {
  const Positions vertices{{-3, -3, -3}, {3, -3, -3}, {-3, 3, -3}, {-3, -3, 3}};
  const Lists direct{{0, {1, 2, 3}}};
  const Lists non_direct{{0, {1, 2, 3}}};
  expect_bits(moved(0.5f, 0.0f, 0, vertices, direct, non_direct), {-2, -2, -2});
}

TEST(RepositionVertex, WeightsOfZeroKeepTheVertexAndBetaZeroIgnoresNonDirect) {
  const Positions vertices{{1.1f, -2.3f, 7.7f}, {3, 5, 7}, {-1, 9, 2}, {123.25f, -77.5f, 1e6f}, {0.1f, 0.2f, 0.3f}};
  const Lists direct{{0, {1, 2}}};
  const Lists non_direct{{0, {3, 4}}};
  expect_bits(moved(0, 0, 0, vertices, direct, non_direct), vertices[0]);
  expect_bits(moved(0.4f, 0, 0, vertices, direct, non_direct), moved(0.4f, 0, 0, vertices, direct, {}));
  // beta = 0 is no change of rule: a non-zero beta does move the vertex.
  EXPECT_NE(to_bits(moved(0.4f, 0.1f, 0, vertices, direct, non_direct)[0]),
            to_bits(moved(0.4f, 0, 0, vertices, direct, non_direct)[0]));
}

TEST(RepositionVertex, NonDirectSumIsDividedByTheDirectCount) {
  // Three direct, six non-direct neighbours; alpha 0.5, beta 0.25, own 0.25.
  // x: (0.5 * 3 + 0.25 * 6 * 2) / 3 + 0.25 * 4 = 4.5 / 3 + 1 = 2.5 (by nine: 1.5).
  const Positions vertices{{4, 0, 0}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3},
                           {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 0, 0}};
  const Lists direct{{0, {1, 2, 3}}};
  const Lists non_direct{{0, {4, 5, 6, 7, 8, 9}}};
  expect_bits(moved(0.5f, 0.25f, 0, vertices, direct, non_direct), {2.5f, 0.5f, 0.5f});
}

TEST(RepositionVertex, WeightsEachCoordinateBeforeAddingInListOrder) {
  // alpha 0.1, direct neighbours with x = 0.7, 0.35, 0.11, vertex at the origin.
  const float alpha = 0.1f, beta = 0.0f;
  const Positions vertices{{0, 0, 0}, {0.7f, 0, 0}, {0.35f, 0, 0}, {0.11f, 0, 0}};
  const Lists direct{{0, {1, 2, 3}}};
  const std::vector<float> result = moved(alpha, beta, 0, vertices, direct, {});

  // The rule, written out in its order of operations.
  volatile float sum = 0.0f;
  sum = (alpha * 0.7f) + sum;
  sum = (alpha * 0.35f) + sum;
  sum = (alpha * 0.11f) + sum;
  const float c = (1.0f - alpha) - beta;
  const float rule = sum / 3.0f + c * 0.0f;
  EXPECT_EQ(to_bits(result[0]), to_bits(rule));

  // Weighting the finished sum, or adding in another order, gives other bits
  // here, so the case tells the rule apart from them.
  volatile float plain = 0.0f;
  plain = plain + 0.7f;
  plain = plain + 0.35f;
  plain = plain + 0.11f;
  volatile float weighted = alpha * plain;
  EXPECT_NE(to_bits(rule), to_bits(weighted / 3.0f));
  const Lists reversed{{0, {3, 2, 1}}};
  EXPECT_NE(to_bits(moved(alpha, beta, 0, vertices, reversed, {})[0]), to_bits(rule));
}

TEST(RepositionVertex, PresetWeightsGiveTheOwnWeightOfFloatArithmetic) {
  // One direct neighbour at the origin: the result is the own part c * p.
  const Positions vertices{{1, 1, 1}, {0, 0, 0}};
  const Lists direct{{0, {1}}};
  struct Case {
    float alpha;
    float beta;
    float own;
  } cases[] = {
      {0.5f, 0.0f, 0.5f},
      {0.4f, 0.5f - 0.4f, 0.5f},
      {0.3f, 0.199999988f, 0.5f},
      {0.2f, 0.5f - 0.2f, 0.5f},
      {0.1f, 0.5f - 0.1f, 0.49999997f},
  };
  // 0.199999988f is 0.5f - 0.3f in float; 0.49999997f is the float below 0.5.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    expect_bits(moved(c.alpha, c.beta, 0, vertices, direct, {}), {c.own, c.own, c.own});
  }
}

TEST(RepositionVertex, NoDirectNeighboursKeepsTheVertex) {
  const Positions vertices{{1.5f, -2.5f, 3.25f}, {9, 9, 9}};
  expect_bits(moved(0.5f, 0, 0, vertices, {}, {}), vertices[0]);
  expect_bits(moved(0.3f, 0.2f, 0, vertices, {{0, {}}}, {{0, {1}}}), vertices[0]);
}

TEST(RepositionVertex, IndicesOutsideTheVerticesReadAsTheOrigin) {
  const Positions vertices{{2, 2, 2}, {4, 0, 0}};
  const Lists direct{{0, {1, 5}}, {7, {0}}};
  // (0.5 * 4 + 0.5 * 0) / 2 + 0.5 * 2 = 2 for x, 1 for y and z.
  expect_bits(moved(0.5f, 0, 0, vertices, direct, {{0, {-3}}}), {2, 1, 1});
  expect_bits(moved(0.5f, 0, 7, vertices, direct, {}), {1, 1, 1});
  expect_bits(moved(0.5f, 0, -1, vertices, direct, {}), {0, 0, 0});
}

}  // namespace
