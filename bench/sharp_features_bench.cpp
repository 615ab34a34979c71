// The step with sharp features against the plain step on the same mesh, one
// thread and every core: --boundary smooth on a 1,000,000-quad open grid, and
// 10 % of the edges of a 1,000,000-quad torus sharp. Both from the same arrays
// with their neighbour lists, as each step of the tool reads them; the plain
// step as the tool's last step makes it (no lists of the result) and as its
// other steps do (with them).
//
//   sharp_features_bench --benchmark_filter=grid
//
// Counter: time per output face (s, read 60n as 60 ns).

#include <benchmark/benchmark.h>

#include <string>

#include "model/neighbour_lists.h"
#include "off/off_reader.h"
#include "parallel/parallel.h"
#include "subdivision/sharp_features.h"
#include "subdivision/subdivide.h"
#include "subdivision/vertex_rules.h"
#include "support/torus.h"

namespace {

// An open grid of n x n quads in the plane z = 0, with its neighbour lists.
const sqrt2::Mesh& grid() {
  static sqrt2::Mesh mesh = [] {
    const int n = 1000;
    sqrt2::Mesh m;
    for (int r = 0; r <= n; ++r)
      for (int c = 0; c <= n; ++c) m.positions.insert(m.positions.end(), {float(c), float(r), 0.0f});
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) {
        const int a = r * (n + 1) + c;
        m.corners.insert(m.corners.end(), {a, a + 1, a + 2 + n, a + 1 + n});
        m.face_offsets.push_back(static_cast<int>(m.corners.size()));
      }
    return m;
  }();
  return mesh;
}

const sqrt2::Mesh& torus() {
  static const sqrt2::Mesh mesh = *parse_off_arrays(torus_off(1000, 1000));
  return mesh;
}

const NeighbourLists& grid_lists() {
  static const NeighbourLists lists = build_neighbour_lists(view_of(grid()));
  return lists;
}

const NeighbourLists& torus_lists() {
  static const NeighbourLists lists = build_neighbour_lists(view_of(torus()));
  return lists;
}

// Every tenth edge of the torus's faces, each once: the first edge of every
// fifth face (of its two edges per face, 10 %).
const Features& tenth_of_the_edges() {
  static Features features = [] {
    Features f;
    const sqrt2::Mesh& mesh = torus();
    for (int face = 0; face < face_count(mesh); face += 5) {
      const int* corners = mesh.corners.data() + mesh.face_offsets[face];
      f.edges.push_back({corners[0], corners[1]});
    }
    return f;
  }();
  return features;
}

const float alpha = 0.5f, beta = beta_for_alpha(0.5f);

void threads_of(benchmark::State& state) { parallel::set_thread_count(state.range(0) == 0 ? parallel::usable_cores() : 1); }

void plain(benchmark::State& state, const sqrt2::Mesh& mesh, const NeighbourLists& lists) {
  threads_of(state);
  long long faces = 0;
  for (auto _ : state) {
    NeighbourLists next_lists;
    std::optional<sqrt2::Mesh> result = refine(view_of(mesh), lists, alpha, beta, &next_lists);
    faces = face_count(*result);
    benchmark::DoNotOptimize(result);
  }
  state.counters["per_face"] = benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void featured(benchmark::State& state, const sqrt2::Mesh& mesh, const NeighbourLists& lists,
              const FeatureOptions& options, const Features& features) {
  threads_of(state);
  long long faces = 0;
  for (auto _ : state) {
    NeighbourLists next_lists;
    std::optional<FeatureStep> result =
        refine_with_features(view_of(mesh), lists, alpha, beta, options, features, true, &next_lists, false);
    faces = face_count(result->mesh);
    benchmark::DoNotOptimize(result);
  }
  state.counters["per_face"] = benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void grid_plain(benchmark::State& state) { plain(state, grid(), grid_lists()); }
void grid_smooth(benchmark::State& state) {
  FeatureOptions options;
  options.boundary = BoundaryMode::smooth;
  options.corners.kind = CornerChoice::valence2;
  featured(state, grid(), grid_lists(), options, {});
}
void torus_plain(benchmark::State& state) { plain(state, torus(), torus_lists()); }
void torus_tenth_sharp(benchmark::State& state) { featured(state, torus(), torus_lists(), {}, tenth_of_the_edges()); }

// range 1: one thread; 0: every core
BENCHMARK(grid_plain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(grid_smooth)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(torus_plain)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(torus_tenth_sharp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
