#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/neighbour_lists.h"
#include "off/off_reader.h"
#include "subdivision/subdivide.h"
#include "support/small_models.h"
#include "support/arrays_from_model.h"
#include "support/files.h"
#include "support/float_bits.h"
#include "support/generated_meshes.h"
#include "support/mesh_invariants.h"
#include "support/reference_step.h"
#include "support/refined.h"
#include "support/same_mesh.h"
#include "support/thread_count.h"
#include "support/torus.h"

namespace {

using Positions = std::vector<std::vector<float>>;
using Faces = std::vector<std::vector<int>>;
using Lists = std::map<int, std::vector<int>>;

// Whole models compared with positions bit for bit (Model's == takes -0 for 0).
::testing::AssertionResult same_bits(const Model& a, const Model& b) {
  const std::string difference = model_difference(a, b);
  if (difference.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << difference;
}


// Refines `start` `steps` times with both the step and the reference step
// and requires the same bits, indices and list orders after every step.
void expect_as_reference(const Model& start, int steps, float alpha, float beta) {
  Model fast = start, reference = start;
  for (int step = 1; step <= steps; ++step) {
    fast = refined(fast, alpha, beta);
    reference = reference_step(reference, alpha, beta);
    ASSERT_TRUE(same_bits(fast, reference)) << "step " << step;
  }
}

const char* tetrahedron_text =
    "OFF\n4 4 0\n2 2 2\n2 -2 -2\n-2 2 -2\n-2 -2 2\n3 0 1 2\n3 3 1 0\n3 0 2 3\n3 3 2 1\n";

TEST(Subdivide, CubeGivesTheWorkedTable) {
  const Model result = refined(parsed(cube_text));
  struct Row {
    std::vector<float> position;
    std::vector<int> direct, non_direct, faces;
  };
  const Row table[] = {
      {{0, 0, -3}, {1, 2, 4, 6}, {3, 5, 7, 8}, {0, 1, 2, 3}},
      {{-2, -2, -2}, {0, 3, 8}, {2, 6, 10}, {0, 3, 9}},
      {{-2, 2, -2}, {0, 3, 5}, {1, 4, 13}, {0, 1, 11}},
      {{-3, 0, 0}, {1, 2, 13, 10}, {0, 9, 8, 5}, {0, 7, 9, 11}},
      {{2, 2, -2}, {0, 5, 7}, {2, 6, 12}, {1, 2, 10}},
      {{0, 3, 0}, {2, 4, 12, 13}, {0, 9, 7, 3}, {1, 6, 10, 11}},
      {{2, -2, -2}, {0, 7, 8}, {4, 1, 11}, {2, 3, 8}},
      {{3, 0, 0}, {4, 6, 11, 12}, {0, 9, 8, 5}, {2, 5, 8, 10}},
      {{0, -3, 0}, {6, 1, 10, 11}, {0, 9, 7, 3}, {3, 4, 8, 9}},
      {{0, 0, 3}, {10, 11, 12, 13}, {8, 7, 5, 3}, {4, 5, 6, 7}},
      {{-2, -2, 2}, {9, 8, 3}, {11, 13, 1}, {4, 7, 9}},
      {{2, -2, 2}, {9, 8, 7}, {10, 12, 6}, {4, 5, 8}},
      {{2, 2, 2}, {9, 7, 5}, {11, 13, 4}, {5, 6, 10}},
      {{-2, 2, 2}, {9, 5, 3}, {12, 10, 2}, {6, 7, 11}},
  };
  Model expected;
  for (int v = 0; v < 14; ++v) {
    expected.vertices.push_back(table[v].position);
    expected.direct_neighbours_for_vertex[v] = table[v].direct;
    expected.non_direct_neighbours_for_vertex[v] = table[v].non_direct;
    expected.faces_for_vertex[v] = table[v].faces;
  }
  expected.faces = {{4, 1, 0, 2, 3},   {4, 2, 0, 4, 5},  {4, 4, 0, 6, 7},  {4, 6, 0, 1, 8},
                    {4, 10, 9, 11, 8}, {4, 11, 9, 12, 7}, {4, 12, 9, 13, 5}, {4, 13, 9, 10, 3},
                    {4, 6, 8, 11, 7},  {4, 10, 8, 1, 3}, {4, 4, 7, 12, 5}, {4, 2, 5, 13, 3}};
  EXPECT_TRUE(same_bits(result, expected));
}

TEST(Subdivide, SecondCubeStepAndTetrahedronCounts) {
  const Model second = refined(refined(parsed(cube_text)));
  EXPECT_EQ(second.vertices.size(), 26u);
  EXPECT_EQ(second.faces.size(), 24u);
  ASSERT_FALSE(second.vertices.empty());
  EXPECT_EQ(to_bits(second.vertices[0][0]), to_bits(-1.75f));
  EXPECT_EQ(to_bits(second.vertices[0][1]), to_bits(0.0f));
  EXPECT_EQ(to_bits(second.vertices[0][2]), to_bits(-1.75f));

  const Model tetrahedron = parsed(tetrahedron_text);
  const Model result = refined(tetrahedron);
  EXPECT_EQ(result.vertices.size(), 8u);
  EXPECT_EQ(result.faces.size(), 6u);
  // The first vertex is the middle of triangle 0, the mean of its 3 corners.
  EXPECT_EQ(result.vertices[0], (std::vector<float>{2.0f / 3, 2.0f / 3, -2.0f / 3}));
  for (const std::vector<int>& face : result.faces) EXPECT_EQ(face.size(), 5u);
}

TEST(Subdivide, UnusedVertexIsDroppedAndIndicesStayDense) {
  const Model plain = refined(parsed(cube_text));
  // The same cube with an extra vertex at the end, and with one at index 3.
  const Model at_end = refined(parsed(
      "OFF\n9 6 0\n-3 -3 -3\n3 -3 -3\n3 3 -3\n-3 3 -3\n-3 -3 3\n3 -3 3\n3 3 3\n-3 3 3\n9 9 9\n"
      "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n"));
  EXPECT_TRUE(same_bits(at_end, plain));
  const Model inside = refined(parsed(
      "OFF\n9 6 0\n-3 -3 -3\n3 -3 -3\n3 3 -3\n9 9 9\n-3 3 -3\n-3 -3 3\n3 -3 3\n3 3 3\n-3 3 3\n"
      "4 0 4 2 1\n4 5 6 7 8\n4 0 1 6 5\n4 1 2 7 6\n4 2 4 8 7\n4 4 0 5 8\n"));
  EXPECT_TRUE(same_bits(inside, plain));
}

// Newell normal of a face, and the mean of its corners.
std::vector<double> normal_of(const Model& m, const std::vector<int>& face) {
  std::vector<double> normal(3, 0.0);
  for (int k = 1; k <= face[0]; ++k) {
    const std::vector<float>& a = m.vertices[face[k]];
    const std::vector<float>& b = m.vertices[face[k == face[0] ? 1 : k + 1]];
    normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
    normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
    normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  return normal;
}

// +1 when every face of a mesh around the origin turns outward, -1 when every
// face turns inward, 0 otherwise; also requires every directed edge to be met
// once and in the opposite direction by exactly one other face.
int winding(const Model& m) {
  std::map<std::pair<int, int>, int> directed;
  int outward = 0, inward = 0;
  for (const std::vector<int>& face : m.faces) {
    std::vector<double> centre(3, 0.0);
    for (int k = 1; k <= face[0]; ++k)
      for (int c = 0; c < 3; ++c) centre[c] += m.vertices[face[k]][c];
    const std::vector<double> normal = normal_of(m, face);
    const double facing = normal[0] * centre[0] + normal[1] * centre[1] + normal[2] * centre[2];
    (facing > 0 ? outward : inward) += 1;
    for (int k = 1; k <= face[0]; ++k) ++directed[{face[k], face[k == face[0] ? 1 : k + 1]}];
  }
  for (const auto& [edge, count] : directed)
    if (count != 1 || directed.count({edge.second, edge.first}) != 1) return 0;
  if (inward == 0) return 1;
  if (outward == 0) return -1;
  return 0;
}

TEST(Subdivide, WindingTurnsOverEachStepAndStaysConsistent) {
  for (const char* text : {cube_text, tetrahedron_text}) {
    Model m = parsed(text);
    int sense = winding(m);
    ASSERT_EQ(sense, 1);
    for (int step = 1; step <= 3; ++step) {
      m = refined(m);
      SCOPED_TRACE(step);
      EXPECT_EQ(winding(m), -sense);
      sense = -sense;
    }
  }
}

// Index of the first vertex at `position`, or -1.
int vertex_at(const Model& m, const std::vector<float>& position) {
  for (std::size_t v = 0; v < m.vertices.size(); ++v)
    if (m.vertices[v] == position) return static_cast<int>(v);
  return -1;
}

TEST(Subdivide, EdgeOfThreeFacesGivesTwoQuads) {
  // Faces a = 0, b = 1, c = 2 share the edge 0-1 (a fin of three triangles).
  const Model m = parsed("OFF\n5 3 0\n0 0 0\n6 0 0\n0 6 0\n0 -6 0\n0 0 6\n3 0 1 2\n3 1 0 3\n3 0 1 4\n");
  const Model result = refined(m);
  const int moved_0 = 1, moved_1 = 2;  // made at the first edge of face a
  const int middle_a = vertex_at(result, {2, 2, 0});
  const int middle_b = vertex_at(result, {2, -2, 0});
  const int middle_c = vertex_at(result, {2, 0, 2});
  ASSERT_EQ(middle_a, 0);
  ASSERT_GE(middle_b, 0);
  ASSERT_GE(middle_c, 0);
  std::vector<std::vector<int>> on_edge;
  for (const std::vector<int>& face : result.faces)
    if (std::count(face.begin() + 1, face.end(), moved_0) && std::count(face.begin() + 1, face.end(), moved_1))
      on_edge.push_back(face);
  EXPECT_EQ(on_edge, (std::vector<std::vector<int>>{{4, moved_0, middle_a, moved_1, middle_b},
                                                     {4, moved_0, middle_c, moved_1, middle_a}}));
  expect_as_reference(m, 3, 0.5f, 0.0f);
}

//   0---1
//   |   |     a single quad: every edge open
//   3---2
TEST(Subdivide, OpenEdgesGetAVertexAtTheirMiddle) {
  const Model quad = parsed("OFF\n4 1 0\n0 0 0\n2 0 0\n2 2 0\n0 2 0\n4 0 1 2 3\n");
  const Model result = refined(quad);
  // Middle 0; moved 0 -> 1, 1 -> 2, 2 -> 4, 3 -> 6; edge middles 3, 5, 7, 8.
  EXPECT_EQ(result.faces, (Faces{{4, 1, 0, 2, 3}, {4, 2, 0, 4, 5}, {4, 4, 0, 6, 7}, {4, 6, 0, 1, 8}}));
  ASSERT_EQ(result.vertices.size(), 9u);
  const Positions middles{{1, 0, 0}, {2, 1, 0}, {1, 2, 0}, {0, 1, 0}};
  const int middle_index[] = {3, 5, 7, 8};
  for (int e = 0; e < 4; ++e) EXPECT_EQ(result.vertices[middle_index[e]], middles[e]);
  // The mean is taken in float from 0: ((0 + a) + b) / 2.
  const Model far = refined(parsed("OFF\n3 1 0\n1e30 -0 0.1\n3e38 -0 0.7\n0 1 0.3\n3 0 1 2\n"));
  const float expected_x = (0.0f + 1e30f + 3e38f) / 2.0f;
  const float expected_z = (0.0f + 0.1f + 0.7f) / 2.0f;
  EXPECT_EQ(to_bits(far.vertices[3][0]), to_bits(expected_x));
  EXPECT_EQ(to_bits(far.vertices[3][1]), to_bits(0.0f));
  EXPECT_EQ(to_bits(far.vertices[3][2]), to_bits(expected_z));
  expect_as_reference(quad, 3, 0.5f, 0.0f);
}

// Counts of faces, edges and open edges of a mesh whose faces have distinct corners.
struct Counts {
  std::size_t used_vertices, faces, edges, open_edges;
};
Counts counts_of(const Model& m) {
  std::map<std::pair<int, int>, int> edges;
  std::set<int> used;
  for (const std::vector<int>& face : m.faces)
    for (int k = 1; k <= face[0]; ++k) {
      const int a = face[k], b = face[k == face[0] ? 1 : k + 1];
      ++edges[{std::min(a, b), std::max(a, b)}];
      used.insert(a);
    }
  std::size_t open = 0;
  for (const auto& edge : edges) open += edge.second == 1;
  return {used.size(), m.faces.size(), edges.size(), open};
}

TEST(Subdivide, GridPatchKeepsItsBoundaryOverThreeSteps) {
  // A 3 x 2 patch of quads: 12 vertices, 17 edges, 10 of them open.
  const Model patch = parsed(
      "OFF\n12 6 0\n0 0 0\n1 0 0\n2 0 0\n3 0 0\n0 1 0\n1 1 0\n2 1 0\n3 1 0\n0 2 0\n1 2 0\n2 2 0\n3 2 0\n"
      "4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 4 5 9 8\n4 5 6 10 9\n4 6 7 11 10\n");
  Model m = patch;
  for (int step = 1; step <= 3; ++step) {
    const Counts before = counts_of(m);
    m = refined(m);
    const Counts after = counts_of(m);
    SCOPED_TRACE(step);
    // One quad per edge; one new vertex per used vertex, face and open edge;
    // every open edge's quad has two open sides.
    EXPECT_EQ(after.faces, before.edges);
    EXPECT_EQ(m.vertices.size(), before.used_vertices + before.faces + before.open_edges);
    EXPECT_EQ(after.used_vertices, m.vertices.size());
    EXPECT_EQ(after.open_edges, 2 * before.open_edges);
    EXPECT_EQ(after.edges, 2 * before.edges + before.open_edges);
    EXPECT_EQ(mesh_invariants::quad_mesh_problems(m), "");
  }
  expect_as_reference(patch, 3, 0.4f, 0.5f - 0.4f);
}

TEST(Subdivide, RepeatedCornersAreRefinedAgainAndAgain) {
  // A triangle whose corner 1 is named twice in a row: the edge 1-1 makes no
  // quad, the other three edges are open.
  const Model doubled = parsed("OFF\n3 1 0\n0 0 0\n4 0 0\n0 4 0\n4 0 1 1 2\n");
  const Model result = refined(doubled);
  EXPECT_EQ(result.faces, (Faces{{4, 1, 0, 2, 3}, {4, 2, 0, 4, 5}, {4, 4, 0, 1, 6}}));
  EXPECT_EQ(result.vertices.size(), 7u);

  // Odd meshes that the reader accepts, each refined three times like the
  // reference step.
  const std::string points = "0 0 0\n4 0 0\n4 4 0\n0 4 0\n2 2 3\n";
  const struct {
    const char* name;
    const char* faces;
  } cases[] = {
      {"corner repeated next to itself", "4 0 1 1 2\n3 1 2 3\n"},
      {"face walking back along an edge", "4 0 1 0 2\n3 0 1 4\n"},
      {"one vertex three times", "3 0 0 0\n3 0 1 2\n"},
      {"triangle walked twice", "6 0 1 2 0 1 2\n3 2 1 0\n"},
      {"edge of one face is a diagonal of another", "4 0 1 2 3\n3 0 2 4\n"},
      {"the same face twice", "3 0 1 2\n3 0 1 2\n3 2 1 0\n"},
      {"pillow of two faces", "4 0 1 2 3\n4 3 2 1 0\n"},
      {"two triangles meeting at a corner", "3 0 1 4\n3 4 2 3\n"},
      {"fan around one vertex", "3 4 0 1\n3 4 1 2\n3 4 2 3\n3 4 3 0\n"},
      {"pentagon with a hole's edges", "5 0 1 2 3 4\n3 0 1 4\n3 1 2 4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string faces = c.faces;
    const long long face_count = std::count(faces.begin(), faces.end(), '\n');
    const Model m = parsed("OFF\n5 " + std::to_string(face_count) + " 0\n" + points + faces);
    expect_as_reference(m, 3, 0.3f, 0.199999988f);
    Model again = m;
    for (int step = 1; step <= 6; ++step) {
      again = refined(again, 0.3f, 0.199999988f);
      ASSERT_EQ(mesh_invariants::quad_mesh_problems(again), "") << "step " << step;
    }
  }
}

// The reader's faces_for_vertex for a hand-made face list.
Model with_faces_for_vertex(Positions vertices, Faces faces) {
  Model m;
  m.vertices = std::move(vertices);
  m.faces = std::move(faces);
  for (int f = 0; f < static_cast<int>(m.faces.size()); ++f)
    for (int k = 1; k <= m.faces[f][0]; ++k) m.faces_for_vertex[m.faces[f][k]].push_back(f);
  return m;
}

TEST(Subdivide, FacesOfFewerThanThreeCorners) {
  const Positions points{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}};
  // No corners: a middle vertex at the origin and nothing else.
  const Model empty_face = refined(with_faces_for_vertex(points, {{0}}));
  EXPECT_TRUE(same_bits(empty_face, Model{{{0, 0, 0}}, {}, {}, {}, {}}));
  // Two corners: the edge is walked both ways, each time open.
  const Model two = with_faces_for_vertex(points, {{2, 0, 1}});
  EXPECT_EQ(refined(two).faces, (Faces{{4, 1, 0, 2, 3}, {4, 2, 0, 1, 4}}));
  for (const Model& m : {two, with_faces_for_vertex(points, {{1, 2}, {3, 0, 1, 2}}),
                         with_faces_for_vertex(points, {{2, 0, 1}, {3, 0, 1, 2}, {0}})})
    expect_as_reference(m, 3, 0.5f, 0.0f);
}

TEST(Subdivide, FacesOutsideTheirRecordOrTheVerticesAreRefused) {
  const Model cube = parsed(cube_text);
  NeighbourLists lists;
  for (const Model& bad : records_the_step_refuses(cube))
    EXPECT_FALSE(refine_record(bad.vertices, bad.faces, bad.direct_neighbours_for_vertex,
                               bad.non_direct_neighbours_for_vertex, 0.5f, 0.0f, lists));
  EXPECT_TRUE(refine_record(cube.vertices, cube.faces, cube.direct_neighbours_for_vertex,
                            cube.non_direct_neighbours_for_vertex, 0.5f, 0.0f, lists));
}

// A small random mesh as OFF text: faces of 3 to 6 corners drawn from few
// vertices, so shared, open, repeated and non-manifold edges all occur.
std::string random_mesh(unsigned seed) {
  unsigned state = seed * 2654435761u + 12345u;
  auto next = [&](unsigned limit) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % limit;
  };
  const unsigned vertex_count = 3 + next(10), face_count = 1 + next(8);
  std::string text = "OFF\n" + std::to_string(vertex_count) + " " + std::to_string(face_count) + " 0\n";
  for (unsigned v = 0; v < vertex_count; ++v)
    text += std::to_string(static_cast<int>(next(64)) - 32) + ".125 " + std::to_string(next(50)) + ".7 -" +
            std::to_string(next(9)) + ".3\n";
  for (unsigned f = 0; f < face_count; ++f) {
    const unsigned n = 3 + next(4);
    text += std::to_string(n);
    for (unsigned k = 0; k < n; ++k) text += " " + std::to_string(next(vertex_count));
    text += "\n";
  }
  return text;
}

TEST(Subdivide, MatchesTheReferenceStepBitForBit) {
  const float weights[][2] = {{0.5f, 0.0f}, {0.4f, 0.5f - 0.4f}, {0.3f, 0.199999988f}, {0.1f, 0.5f - 0.1f}};
  int w = 0;
  for (const char* name : {"cube.off", "tetrahedron.off", "octahedron.off", "torus.off", "house.off"}) {
    SCOPED_TRACE(name);
    const std::optional<Model> sample = read_off_file(std::string(SAMPLES_DIR) + "/" + name);
    ASSERT_TRUE(sample);
    expect_as_reference(*sample, 3, weights[w][0], weights[w][1]);
    w = (w + 1) % 4;
  }
  SCOPED_TRACE("triangulated torus");
  expect_as_reference(parsed(torus_off(5, 7, true)), 2, 0.2f, 0.5f - 0.2f);
  for (unsigned seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE(seed);
    const std::string text = random_mesh(seed);
    SCOPED_TRACE(text);
    expect_as_reference(parsed(text), 3, weights[seed % 4][0], weights[seed % 4][1]);
  }
}

// A disc fanned around one vertex and a prism with two big polygon caps: a
// vertex of huge valence and faces of huge size stay cheap to refine.
TEST(Subdivide, HugeValenceAndHugeFaces) {
  const int n = 20000;
  std::string fan = "OFF\n" + std::to_string(n + 1) + " " + std::to_string(n) + " 0\n0 0 0\n";
  for (int k = 0; k < n; ++k) fan += std::to_string(k) + " " + std::to_string(k % 7) + " 1\n";
  for (int k = 0; k < n; ++k) fan += "3 0 " + std::to_string(1 + k) + " " + std::to_string(1 + (k + 1) % n) + "\n";
  const Model fanned = refined(parsed(fan));
  // 2n edges, n of them open: 2n quads, n + 1 + n + n vertices.
  EXPECT_EQ(fanned.faces.size(), 2u * n);
  EXPECT_EQ(fanned.vertices.size(), 3u * n + 1);
  EXPECT_EQ(fanned.direct_neighbours_for_vertex.at(1).size(), static_cast<std::size_t>(n));
  EXPECT_EQ(mesh_invariants::quad_mesh_problems(fanned), "");

  std::string prism = "OFF\n" + std::to_string(2 * n) + " " + std::to_string(n + 2) + " 0\n";
  for (int k = 0; k < 2 * n; ++k) prism += std::to_string(k % n) + " " + std::to_string(k / n) + " 0\n";
  prism += std::to_string(n);
  for (int k = n - 1; k >= 0; --k) prism += " " + std::to_string(k);
  prism += "\n" + std::to_string(n);
  for (int k = 0; k < n; ++k) prism += " " + std::to_string(n + k);
  prism += "\n";
  for (int k = 0; k < n; ++k)
    prism += "4 " + std::to_string(k) + " " + std::to_string((k + 1) % n) + " " + std::to_string(n + (k + 1) % n) +
             " " + std::to_string(n + k) + "\n";
  const Model capped = refined(parsed(prism));
  EXPECT_EQ(capped.faces.size(), 3u * n);
  EXPECT_EQ(capped.vertices.size(), 3u * n + 2);
  EXPECT_EQ(capped.direct_neighbours_for_vertex.at(0).size(), static_cast<std::size_t>(n));
  EXPECT_EQ(mesh_invariants::quad_mesh_problems(capped), "");
}

}  // namespace

namespace {

// Records the reader never makes: vertices of two and of four coordinates,
// neighbour lists naming no vertex, keys outside the vertex list, a vertex
// whose direct list is empty. The step reads them as the vertex rules do.
TEST(Subdivide, OddRecordsAreReadAsTheVertexRulesReadThem) {
  Model odd = parsed(cube_text);
  odd.vertices[2] = {7, 8};
  odd.vertices[5] = {1, 2, 3, 4};
  odd.direct_neighbours_for_vertex[0].push_back(-5);
  odd.direct_neighbours_for_vertex[1].push_back(1000);
  odd.non_direct_neighbours_for_vertex[3] = {8, -1, 2};
  odd.direct_neighbours_for_vertex[6].clear();
  odd.direct_neighbours_for_vertex[-3] = {1, 2};
  odd.non_direct_neighbours_for_vertex[40] = {1};
  odd.direct_neighbours_for_vertex.erase(7);
  expect_as_reference(odd, 1, 0.3f, 0.199999988f);
}

// Above a few ten thousand elements every phase is cut into ranges: on one
// thread and on seven, the same bits, indices and list orders as the
// reference step all the same. Under ThreadSanitizer the tori are narrower
// and the ranges smaller (generated_meshes.h).
TEST(Subdivide, MeshesBigEnoughForThreadsMatchTheReferenceStep) {
  const int d = mesh_divisor;
  for (int threads : {1, 7}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const ThreadCount guard(threads, range_elements);
    expect_as_reference(parsed(torus_off(150 / d, 160 / d)), 2, 0.4f, 0.5f - 0.4f);
    expect_as_reference(parsed(torus_off(100 / d, 130 / d, true)), 1, 0.5f, 0.0f);
  }
}

// The flat step, fed its own output, and the record's step, fed its own,
// stay the same mesh step after step.
void expect_flat_as_record(const std::string& text, int steps, float alpha, float beta) {
  std::optional<sqrt2::Mesh> flat = parse_off_arrays(text);
  ASSERT_TRUE(flat);
  NeighbourLists lists = build_neighbour_lists(view_of(*flat));
  Model record = parsed(text);
  for (int step = 1; step <= steps; ++step) {
    SCOPED_TRACE(step);
    NeighbourLists next_lists;
    flat = refine(view_of(*flat), lists, alpha, beta, &next_lists);
    lists = std::move(next_lists);
    std::optional<Model> next = refine(record, alpha, beta);
    ASSERT_TRUE(flat && next);
    record = std::move(*next);
    sqrt2::Mesh copy = *flat;
    NeighbourLists lists_copy = lists;
    ASSERT_TRUE(same_bits(model_from_arrays(std::move(copy), std::move(lists_copy)), record));
  }
  // Taken over and without lists: the same positions and faces.
  std::optional<sqrt2::Mesh> last = refine(std::move(*flat), std::move(lists), alpha, beta, nullptr);
  ASSERT_TRUE(last);
  std::optional<Model> expected = refine(record, alpha, beta);
  ASSERT_TRUE(expected);
  sqrt2::Mesh expected_arrays;
  NeighbourLists expected_lists;
  ASSERT_TRUE(arrays_from_model(*expected, expected_arrays, expected_lists));
  EXPECT_EQ(std::memcmp(last->positions.data(), expected_arrays.positions.data(),
                        std::min(last->positions.size(), expected_arrays.positions.size()) * sizeof(float)),
            0);
  EXPECT_EQ(last->positions.size(), expected_arrays.positions.size());
  EXPECT_EQ(last->corners, expected_arrays.corners);
  EXPECT_EQ(last->face_offsets, expected_arrays.face_offsets);
}

TEST(RefineArrays, GivesTheRecordsStepStepAfterStep) {
  for (const char* name : {"cube.off", "octahedron.off", "house.off", "torus.off"}) {
    SCOPED_TRACE(name);
    const std::optional<std::string> text = read_text_file(std::string(SAMPLES_DIR) + "/" + name);
    ASSERT_TRUE(text);
    expect_flat_as_record(*text, 3, 0.3f, 0.199999988f);
  }
  expect_flat_as_record(tetrahedron_text, 3, 0.2f, 0.5f - 0.2f);
  expect_flat_as_record(torus_off(130, 170), 2, 0.5f, 0.0f);
  for (unsigned seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE(seed);
    expect_flat_as_record(random_mesh(seed), 3, 0.4f, 0.5f - 0.4f);
  }
}

TEST(RefineArrays, RefusesArraysThatAreNotAMesh) {
  const sqrt2::Mesh cube = *parse_off_arrays(cube_text);
  const NeighbourLists cube_lists = build_neighbour_lists(view_of(cube));
  struct Case {
    const char* name;
    sqrt2::Mesh mesh;
    NeighbourLists lists;
  };
  auto with = [&](const char* name, auto change) {
    Case c{name, cube, cube_lists};
    change(c.mesh, c.lists);
    return c;
  };
  const Case cases[] = {
      with("corner outside the vertices", [](sqrt2::Mesh& m, NeighbourLists&) { m.corners[5] = 8; }),
      with("negative corner", [](sqrt2::Mesh& m, NeighbourLists&) { m.corners[0] = -1; }),
      with("offsets not from 0", [](sqrt2::Mesh& m, NeighbourLists&) { m.face_offsets[0] = 1; }),
      with("offsets going back",
           [](sqrt2::Mesh& m, NeighbourLists&) { std::swap(m.face_offsets[2], m.face_offsets[3]); }),
      with("offsets past the corners", [](sqrt2::Mesh& m, NeighbourLists&) { m.face_offsets.back() += 1; }),
      with("no offsets at all", [](sqrt2::Mesh& m, NeighbourLists&) { m.face_offsets.clear(); }),
      with("direct lists past their values",
           [](sqrt2::Mesh&, NeighbourLists& l) { l.direct_neighbours.offsets.back() += 4; }),
      with("non-direct lists going back",
           [](sqrt2::Mesh&, NeighbourLists& l) {
             l.non_direct_neighbours.offsets[3] = l.non_direct_neighbours.offsets[2] - 1;
           }),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NeighbourLists next;
    EXPECT_FALSE(refine(view_of(c.mesh), c.lists, 0.5f, 0.0f, &next));
    EXPECT_FALSE(refine(sqrt2::Mesh(c.mesh), NeighbourLists(c.lists), 0.5f, 0.0f, nullptr));
  }
  // Lists that are missing or shorter than the vertices read as empty.
  NeighbourLists kept_lists;
  std::optional<sqrt2::Mesh> kept = refine(view_of(cube), NeighbourLists(), 0.5f, 0.0f, &kept_lists);
  ASSERT_TRUE(kept);
  Model record = parsed(cube_text);
  record.direct_neighbours_for_vertex.clear();
  record.non_direct_neighbours_for_vertex.clear();
  EXPECT_TRUE(same_bits(model_from_arrays(std::move(*kept), std::move(kept_lists)), *refine(record, 0.5f, 0.0f)));
}

}  // namespace
