#include "subdivision/step_memory.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <fstream>
#include <optional>
#include <string>

#include "model/model.h"
#include "off/off_reader.h"
#include "subdivision/sharp_features.h"
#include "subdivision/subdivide.h"
#include "support/child_process.h"
#include "support/generated_meshes.h"
#include "support/process_status.h"
#include "support/refined.h"
#include "support/thread_count.h"
#include "support/torus.h"

namespace {

// An n x n grid of quads, open along its border.
std::string grid_off(int n) {
  std::string text = "OFF\n" + std::to_string((n + 1) * (n + 1)) + " " + std::to_string(n * n) + " 0\n";
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) text += std::to_string(i) + " " + std::to_string(j) + " 0\n";
  auto id = [n](int i, int j) { return std::to_string(i * (n + 1) + j); };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      text += "4 " + id(i, j) + " " + id(i + 1, j) + " " + id(i + 1, j + 1) + " " + id(i, j + 1) + "\n";
  return text;
}

// What counts_after_step says a step makes is what the step makes, two steps
// deep, on closed meshes, on open ones (whose open edges get vertices of their
// own) and on separate triangles; the cube's counts are known by hand.
TEST(StepMemory, CountsAfterStepAreThoseOfTheStep) {
  std::optional<Model> cube = read_off_file(std::string(SAMPLES_DIR) + "/cube.off");
  ASSERT_TRUE(cube);
  const MeshCounts counted = mesh_counts(*cube);
  EXPECT_EQ(counted.vertices, 8);
  EXPECT_EQ(counted.used_vertices, 8);
  EXPECT_EQ(counted.faces, 6);
  EXPECT_EQ(counted.corners, 24);
  EXPECT_EQ(counted.edges, 12);

  const std::pair<const char*, std::string> meshes[] = {
      {"cube", "OFF\n8 6 0\n-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n-1 -1 1\n1 -1 1\n1 1 1\n-1 1 1\n"
               "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n"},
      {"quad torus", torus_off(12, 9)},
      {"triangle torus", torus_off(10, 7, true)},
      {"open grid", grid_off(5)},
      {"separate triangles", separate_triangles(4)},
      {"a triangle and an unused vertex", "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n5 5 5\n3 0 1 2\n"},
  };
  for (const auto& [name, text] : meshes) {
    SCOPED_TRACE(name);
    std::optional<Model> model = parse_off(text);
    ASSERT_TRUE(model);
    for (int step = 1; step <= 2; ++step) {
      SCOPED_TRACE(step);
      const MeshCounts expected = counts_after_step(mesh_counts(*model));
      std::optional<Model> next = refine(*model, 0.5f, 0.0f);
      ASSERT_TRUE(next);
      const MeshCounts made = mesh_counts(*next);
      EXPECT_EQ(made.vertices, expected.vertices);
      EXPECT_EQ(made.used_vertices, expected.used_vertices);
      EXPECT_EQ(made.faces, expected.faces);
      EXPECT_EQ(made.corners, expected.corners);
      EXPECT_EQ(made.edges, expected.edges);
      model = std::move(next);
    }
  }
}

// The counts of the arrays, as mesh_counts takes them from the record: the
// used vertices those with faces, the edges half the direct neighbours.
MeshCounts array_counts(const sqrt2::Mesh& mesh, const NeighbourLists& lists) {
  MeshCounts counts;
  counts.vertices = vertex_count(mesh);
  const auto& offsets = lists.faces_for_vertex.offsets;
  for (std::size_t v = 0; v + 1 < offsets.size(); ++v) counts.used_vertices += offsets[v + 1] > offsets[v];
  counts.faces = face_count(mesh);
  counts.corners = static_cast<long long>(mesh.corners.size());
  counts.edges = static_cast<long long>(lists.direct_neighbours.values.size()) / 2;
  return counts;
}

std::string shown(const MeshCounts& counts) {
  return std::to_string(counts.vertices) + " vertices (" + std::to_string(counts.used_vertices) + " used), " +
         std::to_string(counts.faces) + " faces, " + std::to_string(counts.corners) + " corners, " +
         std::to_string(counts.edges) + " edges";
}

// The counts the run's estimate takes for step k, the first from the arrays
// and each later one from those before, are those of k real steps: four
// steps deep on closed and open meshes, where every open edge gets a vertex
// at each step and its quad two open sides (a triangle's 3 open edges are 6,
// 12, 24 after one, two, three steps). On meshes with edges of many faces
// and faces that name a vertex twice only the first step's are exact, and
// its edges are not. The first count is the same on seven threads.
//
//   the grid with a hole:  +--+--+--+
//                          |##|##|##|
//                          +--+--+--+
//                          |##|  |##|
//                          +--+--+--+
//                          |##|##|##|
//                          +--+--+--+
TEST(StepMemory, CountsOfEachStepOfTheArraysAreThoseOfTheRealSteps) {
  std::string holed = header(16, 8) + grid_vertices(4, 4);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      if (r == 1 && c == 1) continue;
      const int a = 4 * r + c;
      holed += "4 " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + 5) + " " +
               std::to_string(a + 4) + "\n";
    }
  const struct {
    const char* name;
    std::string text;
    int exact_steps;  // all counts; beyond, none is checked
  } meshes[] = {
      {"one triangle", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", 4},
      {"open grid", open_grid(5, 7), 4},
      {"grid with a hole", holed, 4},
      {"open box", "OFF\n8 5 0\n-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n-1 -1 1\n1 -1 1\n1 1 1\n-1 1 1\n"
                   "4 0 3 2 1\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n", 4},
      {"quad torus", torus_off(6, 5), 4},
      {"separate triangles", separate_triangles(3), 4},
      {"a triangle and an unused vertex", "OFF\n4 1 0\n0 0 0\n1 0 0\n0 1 0\n5 5 5\n3 0 1 2\n", 4},
      {"a polygon of 9 corners", single_face(9), 4},
      {"edges of many faces, repeated corners", non_manifold_mesh(12, 40, 7), 1},
      {"quads with a corner twice", repeated_corners_grid(4, 5), 1},
  };
  for (const auto& mesh : meshes) {
    SCOPED_TRACE(mesh.name);
    sqrt2::Mesh arrays = parsed_arrays(mesh.text);
    NeighbourLists lists = build_neighbour_lists(view_of(arrays));
    MeshCounts expected = counts_after_step(view_of(arrays));
    {
      // the faces cut into ranges of a few on seven threads
      const ThreadCount threads(7, 8);
      EXPECT_EQ(shown(counts_after_step(view_of(arrays))), shown(expected)) << "on seven threads";
    }
    for (int step = 1; step <= mesh.exact_steps; ++step) {
      SCOPED_TRACE(step);
      NeighbourLists next_lists;
      std::optional<sqrt2::Mesh> next = refine(view_of(arrays), lists, 0.5f, 0.0f, &next_lists);
      ASSERT_TRUE(next);
      lists = std::move(next_lists);
      const MeshCounts made = array_counts(*next, lists);
      EXPECT_EQ(made.vertices, expected.vertices);
      EXPECT_EQ(made.used_vertices, expected.used_vertices);
      EXPECT_EQ(made.faces, expected.faces);
      EXPECT_EQ(made.corners, expected.corners);
      if (mesh.exact_steps > 1) {
        EXPECT_EQ(made.edges, expected.edges);
      }
      arrays = std::move(*next);
      expected = counts_after_step(expected);
    }
  }
}

// The peak a real step reaches, measured as resident memory in a child.
// With sharp features the counts of each step, the first of the arrays and
// their creases and each later one from those before, are those of the real
// steps with features: infinitely sharp edges split a quad more each at every
// step (twice as many at the next), semi-sharp ones while they last, marks on
// open edges, pairs repeated or of a vertex to itself none; the creases
// counted on a later level are those the counts carried on.
//
//   the 4 x 4 grid's line:  +--+--+--+--+
//   (sharpness 2.5, so       |  |  |  |  |
//   split at three steps)    +--+--+--+--+
//                            |  |  |  |  |
//                            5==6==7==8==9   (and 5-6 again, 0-1 open)
//                            |  |  |  |  |
TEST(StepMemory, CountsOfEachStepWithCreasesAreThoseOfTheRealSteps) {
  FeatureOptions by_angle;
  by_angle.crease_degrees = 60.0f;
  FeatureOptions smooth;
  smooth.boundary = BoundaryMode::smooth;
  Features line;
  for (int k = 5; k < 9; ++k) line.edges.push_back({k, k + 1, 2.5f});
  line.edges.push_back({6, 5, 1.0f});  // the first mark counts
  line.edges.push_back({0, 1});        // open: not read
  line.edges.push_back({7, 7});        // no edge
  Features mixed = line;
  mixed.edges[1].sharpness = 0.5f;
  mixed.edges[2].sharpness = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    std::string text;
    FeatureOptions options;
    Features features;
  } cases[] = {
      {"cube by angle", "OFF\n8 6 0\n-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n-1 -1 1\n1 -1 1\n1 1 1\n-1 1 1\n"
                        "4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n",
       by_angle, {}},
      {"grid with a semi-sharp line", grid_off(4), smooth, line},
      {"grid with lines of 0.5, 2.5 and infinity", grid_off(4), FeatureOptions(), mixed},
      {"triangle torus by angle", torus_off(6, 5, true), by_angle, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sqrt2::Mesh arrays = parsed_arrays(c.text);
    NeighbourLists lists = build_neighbour_lists(view_of(arrays));
    Features features = c.features;
    SharpEdgeCounts sharp = split_edge_counts(view_of(arrays), c.options, features, true);
    ASSERT_GT(split_edges(sharp), 0);
    MeshCounts expected = with_split_edges(counts_after_step(view_of(arrays)), split_edges(sharp));
    for (int step = 1; step <= 4; ++step) {
      SCOPED_TRACE(step);
      if (step > 1) {
        EXPECT_EQ(split_edge_counts(view_of(arrays), c.options, features, false), sharp);
      }
      NeighbourLists next_lists;
      std::optional<FeatureStep> next = refine_with_features(view_of(arrays), lists, 0.5f, 0.0f, c.options, features,
                                                             step == 1, &next_lists, false);
      ASSERT_TRUE(next);
      EXPECT_EQ(shown(array_counts(next->mesh, next_lists)), shown(expected));
      arrays = std::move(next->mesh);
      lists = std::move(next_lists);
      features = std::move(next->features);
      sharp = sharp_after_step(sharp);
      expected = with_split_edges(counts_after_step(expected), split_edges(sharp));
    }
  }
}

// A run that fits without creases but not with them is refused up front:
// with every edge of the cube infinitely sharp the sharp edges double as the
// quads do, so twelve steps make 13 times the plain twelve's (some 51 MB by
// the weights of the flat arrays against 4 MB), and a limit between the two
// refuses only them.
TEST(StepMemory, CreasesThatCannotBeHeldAreRefusedBeforeTheSteps) {
  const sqrt2::Mesh cube = parsed_arrays("OFF\n8 6 0\n-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n-1 -1 1\n1 -1 1\n1 1 1\n"
                                        "-1 1 1\n4 0 3 2 1\n4 4 5 6 7\n4 0 1 5 4\n4 1 2 6 5\n4 2 3 7 6\n4 3 0 4 7\n");
  const NeighbourLists lists = build_neighbour_lists(view_of(cube));
  const double held = held_bytes(cube, lists);
  FeatureOptions by_angle;
  by_angle.crease_degrees = 60.0f;
  const ChildResult child = run_in_child([&] {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(status_bytes("VmSize") + 20.0 * (1 << 20));
    if (setrlimit(RLIMIT_AS, &limit) != 0) return std::string("skip: no limit");
    std::string plain_reason, sharp_reason;
    const long long plain = first_impossible_step(view_of(cube), held, 12, plain_reason);
    const long long sharp = first_impossible_step(view_of(cube), held, 12, sharp_reason, by_angle, Features());
    std::printf("%lld %lld\n", plain, sharp);
    return std::string();
  });
  if (child.message.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.message;
  ASSERT_TRUE(child.exited && child.exit_status == 0) << describe(child);
  long long plain = -1, sharp = -1;
  ASSERT_EQ(std::sscanf(child.output.c_str(), "%lld %lld", &plain, &sharp), 2) << child.output;
  EXPECT_EQ(plain, 0);
  EXPECT_GT(sharp, 0);
}

TEST(StepMemory, EstimateAgainstARealStep) {
  if (sanitized) GTEST_SKIP() << "the sanitizer's allocator lays blocks out otherwise";
  const std::pair<const char*, std::string> meshes[] = {
      {"100,000-quad torus", torus_off(316, 316)},
      {"100,000-triangle torus", torus_off(250, 200, true)},
      {"100,000-quad grid", grid_off(316)},
      {"100,000 separate triangles", separate_triangles(100000)},
  };
  for (const auto& [name, text] : meshes) {
    SCOPED_TRACE(name);
    const ChildResult child = run_in_child([&text = text] {
      std::optional<Model> model = parse_off(text);
      if (!model) return std::string("not read");
      const double estimate = step_memory_bytes(mesh_counts(*model));
      // Free blocks give back their pages, so reusing them shows as growth.
      malloc_trim(0);
      std::ofstream("/proc/self/clear_refs") << "5";
      const double before = status_bytes("VmRSS");
      // The record refined and replaced by its result, as the viewer's step does.
      NeighbourLists lists;
      std::optional<sqrt2::Mesh> result = refine_record(model->vertices, model->faces,
                                                        model->direct_neighbours_for_vertex,
                                                        model->non_direct_neighbours_for_vertex, 0.5f, 0.0f, lists);
      if (!result) return std::string("refused");
      *model = model_from_arrays(std::move(*result), std::move(lists));
      const double peak = status_bytes("VmHWM");
      std::printf("%.0f %.0f\n", estimate, peak - before);
      return std::string();
    });
    ASSERT_TRUE(child.exited && child.exit_status == 0) << describe(child);
    double estimate = 0, measured = 0;
    ASSERT_EQ(std::sscanf(child.output.c_str(), "%lf %lf", &estimate, &measured), 2) << child.output;
    // Close to the peak, so that the viewer neither refuses a step that fits
    // nor begins one that does not. The estimate counts glibc's blocks;
    // mimalloc's, which every program links, are smaller, so it errs high.
    EXPECT_LT(measured, 1.05 * estimate) << "estimate " << estimate / 1e6 << " MB, measured " << measured / 1e6 << " MB";
    EXPECT_GT(measured, 0.6 * estimate) << "estimate " << estimate / 1e6 << " MB, measured " << measured / 1e6 << " MB";
  }
}

// What is left under each limit, set in a child 100 MiB above the process's
// size; and without limits, the system's available memory.
TEST(AvailableMemory, FollowsTheLimitsAndTheSystem) {
  const struct {
    const char* name;
    int resource;  // -1: no limit
    const char* size_key;
  } cases[] = {{"RLIMIT_AS", RLIMIT_AS, "VmSize"}, {"RLIMIT_DATA", RLIMIT_DATA, "VmData"}, {"none", -1, "MemAvailable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildResult child = run_in_child([&c] {
      const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_AS, &none) != 0 || ::setrlimit(RLIMIT_DATA, &none) != 0)
        return std::string("skip: the runner's own limits cannot be lifted");
      double expected = 0;
      if (c.resource >= 0) {
        const double size = status_bytes(c.size_key);
        expected = 100.0 * 1024 * 1024;
        const rlimit limit{static_cast<rlim_t>(size + expected), RLIM_INFINITY};
        if (size < 0 || ::setrlimit(c.resource, &limit) != 0) return std::string("cannot set the limit");
      } else {
        std::ifstream meminfo("/proc/meminfo");
        std::string line;
        while (std::getline(meminfo, line))
          if (line.rfind("MemAvailable:", 0) == 0) expected = 1024.0 * std::atof(line.c_str() + 13);
        if (expected == 0) return std::string("skip: no MemAvailable");
      }
      const double available = available_memory_bytes();
      // A few blocks come and go between the readings; the system's figure
      // moves with the other processes.
      const double tolerance = c.resource >= 0 ? 4.0 * 1024 * 1024 : 0.05 * expected;
      if (std::abs(available - expected) > tolerance)
        return "available " + std::to_string(available) + ", expected " + std::to_string(expected);
      return std::string();
    });
    if (child.message.rfind("skip: ", 0) == 0) GTEST_SKIP() << child.message;
    EXPECT_TRUE(child.exited && child.exit_status == 0) << describe(child);
  }
}

}  // namespace
