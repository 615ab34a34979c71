// The mesh check on closed quad tori of 100,000 and 1,000,000 quads, and on
// a double cone whose two apexes each have 1,000,000 faces, to show that the
// check stays linear whatever the valence; and on the 1,000,000-quad torus
// with every quad listed again turned over, where every face has a copy to
// find; and on that torus with every second ring of quads left out, open
// along both rims of each band that is left, for the boundary loops. Counter
// s_per_corner: time per face corner.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

#include "check/mesh_check.h"
#include "off/off_reader.h"
#include "support/torus.h"

namespace {

const sqrt2::Mesh& torus(int size) {
  static std::map<int, sqrt2::Mesh> parsed;
  auto found = parsed.find(size);
  if (found == parsed.end()) found = parsed.emplace(size, *parse_off_arrays(torus_off(size, size))).first;
  return found->second;
}

// Apexes 0 and 1 over a ring of `rim` vertices: 2 * rim triangles.
const sqrt2::Mesh& double_cone(int rim) {
  static std::map<int, sqrt2::Mesh> made;
  auto found = made.find(rim);
  if (found == made.end()) {
    sqrt2::Mesh mesh;
    mesh.positions = {0, 0, 1, 0, 0, -1};
    for (int i = 0; i < rim; ++i) mesh.positions.insert(mesh.positions.end(), {float(i), float(i % 7), 0});
    for (int i = 0; i < rim; ++i) {
      const int a = 2 + i, b = 2 + (i + 1) % rim;
      mesh.corners.insert(mesh.corners.end(), {0, a, b, 1, b, a});
      mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()) - 3);
      mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
    }
    found = made.emplace(rim, std::move(mesh)).first;
  }
  return found->second;
}

// The torus with each quad listed a second time, turned over.
const sqrt2::Mesh& torus_twice(int size) {
  static std::map<int, sqrt2::Mesh> made;
  auto found = made.find(size);
  if (found == made.end()) {
    sqrt2::Mesh mesh = torus(size);
    const int faces = face_count(mesh);
    for (int f = 0; f < faces; ++f) {
      for (int c = mesh.face_offsets[f + 1] - 1; c >= mesh.face_offsets[f]; --c) mesh.corners.push_back(mesh.corners[c]);
      mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
    }
    found = made.emplace(size, std::move(mesh)).first;
  }
  return found->second;
}

// The torus's even rings of quads alone: bands, each open along both rims.
const sqrt2::Mesh& torus_bands(int size) {
  static std::map<int, sqrt2::Mesh> made;
  auto found = made.find(size);
  if (found == made.end()) {
    const sqrt2::Mesh& whole = torus(size);
    sqrt2::Mesh mesh;
    mesh.positions = whole.positions;
    for (int f = 0; f < face_count(whole); ++f) {
      if (f / size % 2) continue;
      mesh.corners.insert(mesh.corners.end(), whole.corners.begin() + whole.face_offsets[f],
                          whole.corners.begin() + whole.face_offsets[f + 1]);
      mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
    }
    found = made.emplace(size, std::move(mesh)).first;
  }
  return found->second;
}

// What the check must find: repeated faces, open edges and boundary loops; a
// mesh with none of them must have no finding at all.
struct Expected {
  long long copies = 0;
  long long open_edges = 0;
  long long boundary_loops = 0;
};

void run(benchmark::State& state, const sqrt2::Mesh& mesh, const Expected& expected = {}) {
  for (auto _ : state) {
    const sqrt2::Check check = check_mesh(mesh);
    benchmark::DoNotOptimize(check.edges);
    if (check.repeated_faces.count != expected.copies || check.open_edges.count != expected.open_edges ||
        check.boundary_loops != expected.boundary_loops ||
        check.has_findings != (expected.copies > 0 || expected.open_edges > 0))
      state.SkipWithError("the check does not find what the mesh has");
  }
  state.counters["s_per_corner"] = benchmark::Counter(static_cast<double>(mesh.corners.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_check_torus(benchmark::State& state) { run(state, torus(static_cast<int>(state.range(0)))); }
void BM_check_double_cone(benchmark::State& state) { run(state, double_cone(static_cast<int>(state.range(0)))); }
void BM_check_torus_twice(benchmark::State& state) {
  const sqrt2::Mesh& mesh = torus_twice(static_cast<int>(state.range(0)));
  run(state, mesh, {face_count(mesh) / 2, 0, 0});
}
void BM_check_torus_bands(benchmark::State& state) {
  const long long size = state.range(0);
  run(state, torus_bands(static_cast<int>(size)), {0, size * size, size});
}

BENCHMARK(BM_check_torus)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_check_double_cone)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_check_torus_twice)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_check_torus_bands)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
