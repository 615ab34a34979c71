// The step with sharp features: boundaries as curves or kept, pinned corners,
// creases; the quantities the rules keep, worked against an independent 1-D
// subdivision of the boundary and of the crease.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "model/neighbour_lists.h"
#include "subdivision/sharp_features.h"
#include "subdivision/subdivide.h"
#include "subdivision/vertex_rules.h"
#include "support/float_bits.h"
#include "support/generated_meshes.h"
#include "support/same_mesh.h"
#include "support/thread_count.h"
#include "support/torus.h"

namespace {

const float alpha = 0.5f, beta = beta_for_alpha(0.5f);

FeatureOptions with_boundary(BoundaryMode mode) {
  FeatureOptions options;
  options.boundary = mode;
  return options;
}

// `steps` steps of `mesh` with the features, as the tool runs them; colours
// carried when given, and the last level's lists kept in `last_lists` when given.
FeatureStep steps_with_features(sqrt2::Mesh mesh, int steps, const FeatureOptions& options, Features features,
                                sqrt2::Colours* colours = nullptr, NeighbourLists* last_lists = nullptr,
                                bool keep_origins = true) {
  NeighbourLists lists = build_neighbour_lists(view_of(mesh));
  FeatureStep step;
  for (int k = 1; k <= steps; ++k) {
    NeighbourLists next_lists;
    std::optional<FeatureStep> next =
        refine_with_features(view_of(mesh), lists, alpha, beta, options, features, k == 1, &next_lists, keep_origins);
    EXPECT_TRUE(next);
    if (!next) return {};
    if (colours) *colours = feature_colours(view_of(mesh), lists, view_of(*colours), *next, alpha, beta);
    features = next->features;
    mesh = next->mesh;
    lists = std::move(next_lists);
    step = std::move(*next);
  }
  if (last_lists) *last_lists = std::move(lists);
  return step;
}

// A grid of `rows` x `columns` vertices at (x(c, r), y(c, r), z(c, r)), quads
// wound counter-clockwise seen from +z.
template <class Coordinate>
sqrt2::Mesh grid(int rows, int columns, const Coordinate& at) {
  sqrt2::Mesh mesh;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const std::vector<float> p = at(c, r);
      mesh.positions.insert(mesh.positions.end(), p.begin(), p.end());
    }
  for (int r = 0; r + 1 < rows; ++r)
    for (int c = 0; c + 1 < columns; ++c) {
      const int a = r * columns + c;
      for (int corner : {a, a + 1, a + 1 + columns, a + columns}) mesh.corners.push_back(corner);
      mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
    }
  return mesh;
}

// The open edges of a mesh, each as its two ends.
std::vector<std::pair<int, int>> open_edges(const sqrt2::Mesh& mesh) {
  std::map<std::pair<int, int>, int> count;
  for (int f = 0; f < face_count(mesh); ++f) {
    const int first = mesh.face_offsets[f], n = mesh.face_offsets[f + 1] - first;
    for (int k = 0; k < n; ++k) {
      const int a = mesh.corners[first + k], b = mesh.corners[first + (k + 1) % n];
      ++count[{std::min(a, b), std::max(a, b)}];
    }
  }
  std::vector<std::pair<int, int>> open;
  for (const auto& [edge, faces] : count)
    if (faces == 1) open.push_back(edge);
  return open;
}

// One round of 1-D cubic B-spline subdivision of a chain whose ends stay:
// (p[i-1] + 6 p[i] + p[i+1]) / 8 for the inner points, (p[i] + p[i+1]) / 2 between.
std::vector<std::vector<double>> bspline_round(const std::vector<std::vector<double>>& chain) {
  std::vector<std::vector<double>> next;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    std::vector<double> p = chain[i];
    if (i > 0 && i + 1 < chain.size())
      for (int k = 0; k < 3; ++k) p[k] = (chain[i - 1][k] + 6 * chain[i][k] + chain[i + 1][k]) / 8;
    next.push_back(p);
    if (i + 1 < chain.size()) {
      std::vector<double> m(3);
      for (int k = 0; k < 3; ++k) m[k] = (chain[i][k] + chain[i + 1][k]) / 2;
      next.push_back(m);
    }
  }
  return next;
}

std::vector<std::vector<double>> points_of(const sqrt2::Mesh& mesh, const std::vector<int>& vertices) {
  std::vector<std::vector<double>> points;
  for (int v : vertices) points.push_back({mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]});
  return points;
}

std::vector<std::vector<double>> sorted(std::vector<std::vector<double>> points) {
  std::sort(points.begin(), points.end());
  return points;
}

// 5 x 5 vertices, planar at z = 0, the boundary bent, coordinates of few
// binary digits so that every rule's value is exact:
//
//   20--21--22--23--24
//   |   |   |   |   |
//   15--16--17--18--19
//   ...
//   0---1---2---3---4
std::vector<float> bent_flat(int c, int r) {
  return {2.0f * c + 0.5f * ((r * c) % 3), 2.0f * r + 0.25f * ((r + c) % 2), 0.0f};
}
sqrt2::Mesh bent_flat_grid() { return grid(5, 5, bent_flat); }

// The boundary chains of the bent grid from corner to corner.
std::vector<std::vector<int>> grid_sides() {
  return {{0, 1, 2, 3, 4}, {4, 9, 14, 19, 24}, {24, 23, 22, 21, 20}, {20, 15, 10, 5, 0}};
}

TEST(SmoothBoundary, IsTheCubicBSplineOfTheInputBoundaryItsCornersKept) {
  FeatureOptions options;
  options.boundary = BoundaryMode::smooth;
  options.corners.kind = CornerChoice::valence2;
  const sqrt2::Mesh input = bent_flat_grid();
  for (int steps = 1; steps <= 3; ++steps) {
    SCOPED_TRACE(steps);
    const FeatureStep step = steps_with_features(input, steps, options, {});
    const sqrt2::Mesh& mesh = step.mesh;
    for (int v = 0; v < vertex_count(mesh); ++v) ASSERT_EQ(to_bits(mesh.positions[3 * v + 2]), 0u) << v;
    // the boundary: the sides, each refined as a chain between kept corners
    std::vector<std::vector<double>> expected;
    for (const std::vector<int>& side : grid_sides()) {
      std::vector<std::vector<double>> chain = points_of(input, side);
      for (int k = 0; k < steps; ++k) chain = bspline_round(chain);
      expected.insert(expected.end(), chain.begin(), chain.end() - 1);  // each corner once
    }
    std::vector<int> boundary;
    for (const auto& [a, b] : open_edges(mesh)) boundary.push_back(a), boundary.push_back(b);
    std::sort(boundary.begin(), boundary.end());
    boundary.erase(std::unique(boundary.begin(), boundary.end()), boundary.end());
    EXPECT_EQ(sorted(points_of(mesh, boundary)), sorted(expected));
    // the four corners keep their bits, as moved copies
    for (int corner : {0, 4, 20, 24}) {
      bool kept = false;
      for (std::size_t n = 0; n < step.origins.size(); ++n) kept = kept || (step.origins[n].kind == sqrt2::Origin::moved_vertex &&
                                                          to_bits(mesh.positions[3 * n]) == to_bits(input.positions[3 * corner]) &&
                                                          to_bits(mesh.positions[3 * n + 1]) == to_bits(input.positions[3 * corner + 1]));
      EXPECT_TRUE(kept) << corner;
    }
  }
}

// A vertex of two open edges takes ((6 v + a) + b) / 8 in float, a the far end
// of its open edge that the walk of the faces (faces in order, each face's
// edges in order) meets first: on coordinates of many binary digits, so that
// the order of a and b shows in the bits.
TEST(SmoothBoundary, EachVertexTakesItsEndsInTheOrderOfTheWalk) {
  const sqrt2::Mesh input = grid(7, 9, [](int c, int r) {
    return std::vector<float>{c + 0.1f * std::sin(1.7f * r + c), r + 0.1f * std::cos(0.9f * c - r), 0.3f * std::sin(0.5f * c * r)};
  });
  const std::vector<std::pair<int, int>> open = open_edges(input);
  auto is_open = [&](int a, int b) {
    return std::binary_search(open.begin(), open.end(), std::make_pair(std::min(a, b), std::max(a, b)));
  };
  std::vector<std::vector<int>> ends(static_cast<std::size_t>(vertex_count(input)));
  for (int f = 0; f < face_count(input); ++f) {
    const int first = input.face_offsets[f], n = input.face_offsets[f + 1] - first;
    for (int k = 0; k < n; ++k) {
      const int a = input.corners[first + k], b = input.corners[first + (k + 1) % n];
      if (is_open(a, b)) ends[a].push_back(b), ends[b].push_back(a);
    }
  }
  for (int threads : {1, 7}) {
    SCOPED_TRACE(threads);
    const ThreadCount count(threads, 8);
    const FeatureStep step = steps_with_features(input, 1, with_boundary(BoundaryMode::smooth), {});
    int checked = 0;
    for (std::size_t n = 0; n < step.origins.size(); ++n) {
      const sqrt2::Origin& origin = step.origins[n];
      if (origin.kind != sqrt2::Origin::moved_vertex || ends[origin.index].size() != 2) continue;
      const float* v = input.positions.data() + 3 * origin.index;
      const float* a = input.positions.data() + 3 * ends[origin.index][0];
      const float* b = input.positions.data() + 3 * ends[origin.index][1];
      for (int k = 0; k < 3; ++k) {
        float x = 6.0f * v[k];
        x = x + a[k];
        x = x + b[k];
        EXPECT_EQ(to_bits(step.mesh.positions[3 * n + k]), to_bits(x / 8.0f)) << origin.index << " " << k;
      }
      ++checked;
    }
    EXPECT_EQ(checked, 2 * (7 + 9) - 4);
  }
}

TEST(FixedBoundary, StaysOnTheInputPolygon) {
  FeatureOptions options;
  options.boundary = BoundaryMode::fixed;
  const sqrt2::Mesh input = bent_flat_grid();
  const FeatureStep step = steps_with_features(input, 3, options, {});
  const std::vector<std::pair<int, int>> open = open_edges(step.mesh);
  ASSERT_EQ(open.size(), 16u * 8);
  for (const auto& edge : open)
    for (int v : {edge.first, edge.second}) {
      const double x = step.mesh.positions[3 * v], y = step.mesh.positions[3 * v + 1];
      bool on_side = false;
      for (const std::vector<int>& side : grid_sides())
        for (std::size_t i = 0; i + 1 < side.size(); ++i) {
          const double ax = input.positions[3 * side[i]], ay = input.positions[3 * side[i] + 1];
          const double bx = input.positions[3 * side[i + 1]], by = input.positions[3 * side[i + 1] + 1];
          const double cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
          const double along = (bx - ax) * (x - ax) + (by - ay) * (y - ay);
          const double length = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
          on_side = on_side || (cross == 0 && along >= 0 && along <= length);
        }
      EXPECT_TRUE(on_side) << x << " " << y;
    }
}

// A roof: two planes z = y / 2 and z = (8 - y) / 2 meeting at the ridge y = 4,
// the middle row of a 5 x 5 grid, marked sharp.
std::vector<float> roof(int c, int r) { return {2.0f * c, 2.0f * r, r <= 2 ? float(r) : float(4 - r)}; }
Features ridge() {
  Features features;
  for (int c = 0; c < 4; ++c) features.edges.push_back({10 + c, 11 + c});
  return features;
}

TEST(Creases, KeepARoofsHalvesPlanarAndItsRidgeStraight) {
  const FeatureStep step = steps_with_features(grid(5, 5, roof), 3, {}, ridge());
  const sqrt2::Mesh& mesh = step.mesh;
  ASSERT_FALSE(step.features.edges.empty());
  for (const SharpEdge& edge : step.features.edges)
    for (int v : {edge.a, edge.b}) {
      EXPECT_EQ(mesh.positions[3 * v + 1], 4.0f) << v;
      EXPECT_EQ(mesh.positions[3 * v + 2], 2.0f) << v;
    }
  for (int v = 0; v < vertex_count(mesh); ++v) {
    const float y = mesh.positions[3 * v + 1], z = mesh.positions[3 * v + 2];
    EXPECT_NEAR(z, y <= 4.0f ? y / 2 : (8 - y) / 2, 1e-5) << v;
  }
  // without the ridge the roof bends
  const FeatureStep plain = steps_with_features(grid(5, 5, roof), 3, with_boundary(BoundaryMode::smooth), {});
  float worst = 0.0f;
  for (int v = 0; v < vertex_count(plain.mesh); ++v) {
    const float y = plain.mesh.positions[3 * v + 1], z = plain.mesh.positions[3 * v + 2];
    worst = std::max(worst, std::fabs(z - (y <= 4.0f ? y / 2 : (8 - y) / 2)));
  }
  EXPECT_GT(worst, 0.1f);
}

sqrt2::Mesh cube() {
  sqrt2::Mesh mesh;
  for (int v = 0; v < 8; ++v)
    for (int k : {1, 2, 4}) mesh.positions.push_back(v & k ? 3.0f : -3.0f);
  for (const std::vector<int>& face :
       {std::vector<int>{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}}) {
    mesh.corners.insert(mesh.corners.end(), face.begin(), face.end());
    mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
  }
  return mesh;
}

TEST(Creases, KeepACubeWithEveryEdgeSharpOnItsFacesAndCornersOnAnyThreads) {
  Features every_edge;
  for (int a = 0; a < 8; ++a)
    for (int k : {1, 2, 4})
      if (!(a & k)) every_edge.edges.push_back({a, a | k});
  FeatureOptions by_angle;
  by_angle.crease_degrees = 60.0f;
  const FeatureStep marked = steps_with_features(cube(), 4, {}, every_edge);
  const FeatureStep found = steps_with_features(cube(), 4, by_angle, {});
  FeatureStep seven;
  {
    const ThreadCount threads(7, 100);
    seven = steps_with_features(cube(), 4, by_angle, {});
  }
  EXPECT_TRUE(marked.mesh.positions == found.mesh.positions);
  EXPECT_TRUE(marked.mesh.corners == found.mesh.corners);
  EXPECT_TRUE(seven.mesh.positions == found.mesh.positions);
  EXPECT_TRUE(seven.mesh.corners == found.mesh.corners);
  const sqrt2::Mesh& mesh = found.mesh;
  // V' = V + F + E_sharp, F' = E + E_sharp at each step, E = 2F on closed
  // quads and every sharp edge halved
  int vertices = 8, faces = 6, sharp = 12;
  for (int k = 0; k < 4; ++k) {
    vertices = vertices + faces + sharp;
    faces = 2 * faces + sharp;
    sharp = 2 * sharp;
  }
  EXPECT_EQ(vertex_count(mesh), vertices);
  EXPECT_EQ(face_count(mesh), faces);
  EXPECT_EQ(found.features.edges.size(), static_cast<std::size_t>(sharp));
  int corners = 0;
  for (int v = 0; v < vertex_count(mesh); ++v) {
    const float* p = mesh.positions.data() + 3 * v;
    EXPECT_TRUE(std::fabs(p[0]) == 3.0f || std::fabs(p[1]) == 3.0f || std::fabs(p[2]) == 3.0f) << v;
    corners += std::fabs(p[0]) == 3.0f && std::fabs(p[1]) == 3.0f && std::fabs(p[2]) == 3.0f;
  }
  EXPECT_EQ(corners, 8);
  // the split quads are wound as the step's own: every edge run once each way
  std::map<std::pair<int, int>, int> runs;
  for (int f = 0; f < face_count(mesh); ++f)
    for (int k = 0; k < 4; ++k) ++runs[{mesh.corners[4 * f + k], mesh.corners[4 * f + (k + 1) % 4]}];
  for (const auto& [edge, count] : runs) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(runs.count({edge.second, edge.first}), 1u);
  }
}

// Colours set as an affine function of the positions stay that function:
// they take the very weights of the positions.
TEST(Creases, ColoursFollowThePositionsWeights) {
  const sqrt2::Mesh input = grid(5, 5, roof);
  sqrt2::Colours colours;
  colours.channels = 4;
  for (int v = 0; v < vertex_count(input); ++v) {
    const float* p = input.positions.data() + 3 * v;
    for (float c : {p[0] / 16, p[1] / 16, p[2] / 4, 1.0f - p[0] / 16}) colours.values.push_back(c);
  }
  Features features = ridge();
  features.edges[1].sharpness = 1.5f;  // semi-sharp, blended
  features.corners = {12};
  FeatureOptions options;
  options.boundary = BoundaryMode::smooth;
  options.corners.kind = CornerChoice::valence2;
  const FeatureStep step = steps_with_features(input, 3, options, features, &colours);
  ASSERT_EQ(colours.values.size(), 4 * static_cast<std::size_t>(vertex_count(step.mesh)));
  for (int v = 0; v < vertex_count(step.mesh); ++v) {
    const float* p = step.mesh.positions.data() + 3 * v;
    const float* c = colours.values.data() + 4 * v;
    EXPECT_NEAR(c[0], p[0] / 16, 1e-6) << v;
    EXPECT_NEAR(c[1], p[1] / 16, 1e-6) << v;
    EXPECT_NEAR(c[2], p[2] / 4, 1e-6) << v;
    EXPECT_NEAR(c[3], 1.0f - p[0] / 16, 1e-6) << v;
  }
}

// A crease polyline is refined as a 1-D cubic B-spline, its ends (where it
// meets the boundary) kept, and so converges: its distance to the limit
// curve shrinks about 4 times a step.
TEST(Creases, APolylineConvergesToItsCurve) {
  // the roof with its ridge bent in the plane of the roof's top
  auto bent_roof = [](int c, int r) {
    std::vector<float> p = roof(c, r);
    if (r == 2) p[1] += (c % 2 ? 1.0f : -0.5f) * (c > 0 && c < 4);
    return p;
  };
  const sqrt2::Mesh input = grid(5, 5, bent_roof);
  std::vector<std::vector<double>> limit = points_of(input, {10, 11, 12, 13, 14});
  for (int k = 0; k < 10; ++k) limit = bspline_round(limit);
  auto distance_to_limit = [&](const std::vector<double>& p) {
    double best = INFINITY;
    for (const std::vector<double>& q : limit)
      best = std::min(best, std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
    return best;
  };
  std::vector<double> distance;
  std::vector<std::vector<double>> chain = points_of(input, {10, 11, 12, 13, 14});
  for (int steps = 1; steps <= 4; ++steps) {
    const FeatureStep step = steps_with_features(input, steps, {}, ridge());
    chain = bspline_round(chain);
    std::vector<int> crease;
    for (const SharpEdge& edge : step.features.edges) crease.push_back(edge.a), crease.push_back(edge.b);
    std::sort(crease.begin(), crease.end());
    crease.erase(std::unique(crease.begin(), crease.end()), crease.end());
    // the crease is the 1-D subdivision of the input's, to float rounding
    const std::vector<std::vector<double>> got = sorted(points_of(step.mesh, crease)), want = sorted(chain);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[i][k], want[i][k], 1e-5);
    double worst = 0;
    for (const std::vector<double>& p : got) worst = std::max(worst, distance_to_limit(p));
    distance.push_back(worst);
  }
  for (std::size_t k = 1; k < distance.size(); ++k) {
    EXPECT_GT(distance[k - 1] / distance[k], 3.0) << k;
    EXPECT_LT(distance[k - 1] / distance[k], 5.0) << k;
  }
}

// A semi-sharp edge, worked by hand on the roof: the ridge 10-11 infinitely
// sharp, 11-12 of sharpness 0.5. Its middle lies halfway between the
// midpoint and the centre of the quad it replaces; vertex 11, a crease now
// and a dart once 11-12 is smooth, takes the mean of both rules.
TEST(Creases, ASemiSharpEdgeBlendsItsMiddleAndItsVertex) {
  sqrt2::Mesh input = grid(5, 5, roof);
  Features features;
  features.edges = {{10, 11}, {11, 12, 0.5f}};
  const FeatureStep step = steps_with_features(input, 1, {}, features);
  std::vector<sqrt2::Origin> origins;
  const sqrt2::Mesh plain = *refine(view_of(input), build_neighbour_lists(view_of(input)), alpha, beta, nullptr, &origins);
  auto old_p = [&](int v) { return input.positions.data() + 3 * v; };
  auto new_of = [&](sqrt2::Origin::Kind kind, int index) {
    for (std::size_t n = 0; n < origins.size(); ++n)
      if (origins[n].kind == kind && origins[n].index == index) return static_cast<int>(n);
    return -1;
  };
  // the faces beside 11-12: 5 (below, walking it from 12 to 11, which makes
  // its quad) and 9 (above)
  const float* face_below = plain.positions.data() + 3 * new_of(sqrt2::Origin::face_middle, 5);
  const float* face_above = plain.positions.data() + 3 * new_of(sqrt2::Origin::face_middle, 9);
  const int moved_11 = new_of(sqrt2::Origin::moved_vertex, 11);
  ASSERT_EQ(vertex_count(step.mesh), vertex_count(plain) + 2);
  for (int k = 0; k < 3; ++k) {
    const float mid = (0.0f + old_p(12)[k] + old_p(11)[k]) / 2.0f;
    float centre = 0.0f;
    for (const float* p : {static_cast<const float*>(old_p(12)), face_below, static_cast<const float*>(old_p(11)),
                           face_above})
      centre = centre + p[k];
    centre = centre / 4.0f;
    // the second sharp quad's middle is numbered last
    const int m = vertex_count(plain) + 1;
    EXPECT_EQ(step.mesh.positions[3 * m + k], 0.5f * mid + 0.5f * centre) << k;
    float crease = 6.0f * old_p(11)[k];
    crease = crease + old_p(10)[k];
    crease = crease + old_p(12)[k];
    crease = crease / 8.0f;
    EXPECT_EQ(step.mesh.positions[3 * moved_11 + k], 0.5f * crease + 0.5f * plain.positions[3 * moved_11 + k]) << k;
  }
  // the halves of 11-12 are smooth at the next level, those of 10-11 stay
  EXPECT_EQ(step.features.edges.size(), 2u);
}

// A generated open grid big enough that the loops split it, smooth, with
// every seventh edge sharp (finite and infinite), corners given, colours:
// seven threads give the bytes of one.
TEST(Features, SevenThreadsGiveTheBytesOfOne) {
  const sqrt2::Mesh input = parsed_arrays(open_grid(120 / mesh_divisor + 10, 90));
  Features features;
  for (int f = 0; f < face_count(input); f += 7) {
    const int* corners = input.corners.data() + input.face_offsets[f];
    features.edges.push_back({corners[0], corners[1], f % 3 == 0 ? 1.5f : std::numeric_limits<float>::infinity()});
  }
  features.corners = {5, 77};
  FeatureOptions options = with_boundary(BoundaryMode::smooth);
  options.corners = {CornerChoice::angle, 100.0f};
  options.crease_degrees = 40.0f;
  auto run = [&](sqrt2::Colours& colours, NeighbourLists& lists) {
    colours.channels = 3;
    colours.values.assign(input.positions.begin(), input.positions.end());
    return steps_with_features(input, 2, options, features, &colours, &lists);
  };
  sqrt2::Colours one_colours, seven_colours;
  NeighbourLists one_lists, seven_lists;
  const FeatureStep one = run(one_colours, one_lists);
  FeatureStep seven;
  {
    const ThreadCount threads(7, range_elements > 0 ? range_elements : 100);
    seven = run(seven_colours, seven_lists);
  }
  EXPECT_GT(one.rules.size(), 1000u);
  EXPECT_TRUE(one.mesh.positions == seven.mesh.positions);
  EXPECT_TRUE(one.mesh.corners == seven.mesh.corners);
  EXPECT_TRUE(one_lists.direct_neighbours.values == seven_lists.direct_neighbours.values);
  EXPECT_EQ(one_colours.values, seven_colours.values);
  ASSERT_EQ(one.features.edges.size(), seven.features.edges.size());
  for (std::size_t k = 0; k < one.features.edges.size(); ++k) {
    EXPECT_EQ(one.features.edges[k].a, seven.features.edges[k].a);
    EXPECT_EQ(one.features.edges[k].b, seven.features.edges[k].b);
  }
  EXPECT_EQ(one.features.corners, seven.features.corners);
}

// The first difference between two steps' rules, features and origins, or "".
std::string step_difference(const FeatureStep& a, const FeatureStep& b) {
  if (a.rules.size() != b.rules.size())
    return std::to_string(a.rules.size()) + " vs " + std::to_string(b.rules.size()) + " rules";
  for (std::size_t k = 0; k < a.rules.size(); ++k) {
    const FeatureRule &x = a.rules[k], &y = b.rules[k];
    if (x.vertex != y.vertex || x.middle != y.middle || x.old != y.old || x.other != y.other ||
        x.sharp.kind != y.sharp.kind || x.sharp.a != y.sharp.a || x.sharp.b != y.sharp.b ||
        x.smooth.kind != y.smooth.kind || to_bits(x.weight) != to_bits(y.weight) || x.face_middle != y.face_middle ||
        x.across_middle != y.across_middle || to_bits(x.sharpness) != to_bits(y.sharpness))
      return "rule " + std::to_string(k) + " differs";
  }
  if (a.features.edges.size() != b.features.edges.size()) return "sharp edges differ in number";
  for (std::size_t k = 0; k < a.features.edges.size(); ++k) {
    const SharpEdge &x = a.features.edges[k], &y = b.features.edges[k];
    if (x.a != y.a || x.b != y.b || to_bits(x.sharpness) != to_bits(y.sharpness))
      return "sharp edge " + std::to_string(k) + " differs";
  }
  if (a.features.corners != b.features.corners) return "corners differ";
  if (a.origins.size() != b.origins.size()) return "origins differ in number";
  for (std::size_t n = 0; n < a.origins.size(); ++n)
    if (a.origins[n].kind != b.origins[n].kind || a.origins[n].index != b.origins[n].index ||
        a.origins[n].other != b.origins[n].other)
      return "origin " + std::to_string(n) + " differs";
  return "";
}

// The quads split in the step's own loop, cut into ranges of a few faces on
// seven threads: a closed torus of triangles split by the crease angle, and
// random polygons over few vertices (edges of many faces, open edges,
// repeated corners) with semi-sharp, sharp and infinite marks. Two steps
// give the bytes, lists, rules, next features and origins of one thread, and
// without the origins kept the same mesh and rules.
TEST(Creases, SplitOnSevenThreadsInRangesOfAFewFacesGivesTheBytesOfOne) {
  const int d = mesh_divisor;
  struct Case {
    std::string text;
    float crease_degrees;
    int marked_every;  // the first edge of every n-th face marked, 0: none
  };
  const Case cases[] = {{torus_off(200 / d + 10, 12, true), 10.0f, 0},
                        {non_manifold_mesh(3000 / d + 40, 9000 / d + 90, 5), -1.0f, 3}};
  const float sharpness[] = {0.5f, 1.5f, std::numeric_limits<float>::infinity()};
  for (const Case& c : cases) {
    const sqrt2::Mesh input = parsed_arrays(c.text);
    Features features;
    for (int f = 0; c.marked_every > 0 && f < face_count(input); f += c.marked_every) {
      const int* corners = input.corners.data() + input.face_offsets[f];
      features.edges.push_back({corners[0], corners[1], sharpness[(f / c.marked_every) % 3]});
    }
    FeatureOptions options;
    options.crease_degrees = c.crease_degrees;
    NeighbourLists one_lists, seven_lists, lean_lists;
    const FeatureStep one = steps_with_features(input, 2, options, features, nullptr, &one_lists);
    FeatureStep seven, lean;
    {
      const ThreadCount threads(7, 5);
      seven = steps_with_features(input, 2, options, features, nullptr, &seven_lists);
      lean = steps_with_features(input, 2, options, features, nullptr, &lean_lists, false);
    }
    EXPECT_GT(vertex_count(one.mesh), 0);
    EXPECT_GT(one.features.edges.size(), 10u);  // the second step split edges too
    EXPECT_EQ(mesh_difference(one.mesh, seven.mesh), "");
    EXPECT_EQ(lists_difference(one_lists, seven_lists), "");
    EXPECT_EQ(step_difference(one, seven), "");
    EXPECT_EQ(mesh_difference(one.mesh, lean.mesh), "");
    EXPECT_EQ(lists_difference(one_lists, lean_lists), "");
    EXPECT_TRUE(lean.origins.empty());
    lean.origins = one.origins;
    EXPECT_EQ(step_difference(one, lean), "");
  }
}

// No feature at all asks for nothing; a given pair that is no edge is found.
TEST(Features, AskedAndMisfitsAreTold) {
  EXPECT_FALSE(features_asked({}, {}));
  EXPECT_TRUE(features_asked(with_boundary(BoundaryMode::smooth), {}));
  Features corner;
  corner.corners = {3};
  EXPECT_TRUE(features_asked({}, corner));
  const sqrt2::Mesh mesh = cube();
  std::string cause;
  const struct {
    Features features;
    long long misfit;
    const char* cause;
  } cases[] = {
      {{{{0, 1}, {0, 3}}, {}}, 1, "0 3 is no edge of the mesh"},
      {{{{0, 1}, {2, 8}}, {}}, 1, "vertex 8 is outside the 8 vertices"},
      {{{{0, 0}}, {}}, 0, "0 0 is no edge of the mesh"},
      {{{{0, 1}}, {7, -1}}, 2, "vertex -1 is outside the 8 vertices"},
      {{{{1, 0}, {4, 6}}, {7}}, -1, ""},
  };
  for (const auto& c : cases) {
    cause.clear();
    EXPECT_EQ(first_misfit(view_of(mesh), c.features, cause), c.misfit);
    EXPECT_EQ(cause, c.cause);
  }
}

}  // namespace
