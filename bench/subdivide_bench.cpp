// One sqrt(2) step on closed quad tori of 100,000 and 1,000,000 quads, and
// OpenMesh's Catmull-Clark step on the same meshes in the same run when it is
// installed. Counters: output faces and time per output face (s, read 210n as
// 210 ns), and the step's peak memory above what was resident before it.
//
//   subdivide_bench --benchmark_filter=1000/1000   the 1,000,000-quad torus
// Run one benchmark alone (a filter) for a clean peak memory figure.

#ifdef HAVE_OPENMESH
// OpenMesh's property code trips a false -Wmaybe-uninitialized in GCC 12.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "model/off_reader.h"
#include "subdivision/subdivide.h"
#include "torus.h"

#ifdef HAVE_OPENMESH
#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Subdivider/Uniform/CatmullClarkT.hh>
#endif

namespace {

// The torus of rings x segments quads, parsed once per size outside the timing.
const Model& torus(int rings, int segments) {
  static std::map<std::pair<int, int>, Model> parsed;
  auto found = parsed.find({rings, segments});
  if (found == parsed.end()) found = parsed.emplace(std::make_pair(rings, segments), *parse_off(torus_off(rings, segments))).first;
  return found->second;
}

double resident_mb() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void add_counters(benchmark::State& state, double output_faces, double resident_before) {
  state.counters["output_faces"] = output_faces;
  state.counters["s_per_output_face"] =
      benchmark::Counter(output_faces, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["step_peak_MB"] = peak_mb() - resident_before;
}

// As the viewer steps: current_model holds the torus, and subdivide gets its
// own members. Timed: the step, storing into current_model (which frees the
// torus) and the returned copy; the copy's destruction is not timed.
void BM_subdivide(benchmark::State& state) {
  const Model& input = torus(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  double output_faces = 0;
  const double resident_before = resident_mb();
  for (auto _ : state) {
    state.PauseTiming();
    current_model = input;
    state.ResumeTiming();
    Model result = subdivide(current_model.vertices, current_model.faces, current_model.faces_for_vertex,
                             current_model.direct_neighbours_for_vertex,
                             current_model.non_direct_neighbours_for_vertex, 0.5f, 0.0f);
    benchmark::DoNotOptimize(result.faces.data());
    state.PauseTiming();
    output_faces = static_cast<double>(result.faces.size());
    result = Model{};
    current_model = Model{};
    state.ResumeTiming();
  }
  add_counters(state, output_faces, resident_before);
}

// The whole viewer command: current_model = subdivide(current_model...),
// which adds freeing the step's own result when the copy replaces it.
void BM_subdivide_and_assign(benchmark::State& state) {
  const Model& input = torus(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  double output_faces = 0;
  const double resident_before = resident_mb();
  for (auto _ : state) {
    state.PauseTiming();
    current_model = input;
    state.ResumeTiming();
    current_model = subdivide(current_model.vertices, current_model.faces, current_model.faces_for_vertex,
                              current_model.direct_neighbours_for_vertex,
                              current_model.non_direct_neighbours_for_vertex, 0.5f, 0.0f);
    benchmark::DoNotOptimize(current_model.faces.data());
    state.PauseTiming();
    output_faces = static_cast<double>(current_model.faces.size());
    current_model = Model{};
    state.ResumeTiming();
  }
  add_counters(state, output_faces, resident_before);
}

// The part of the step that is the returned copy: copying a stepped torus.
void BM_copy_of_result(benchmark::State& state) {
  const Model& input = torus(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const Model result = subdivide(input.vertices, input.faces, input.faces_for_vertex,
                                 input.direct_neighbours_for_vertex, input.non_direct_neighbours_for_vertex, 0.5f,
                                 0.0f);
  current_model = Model{};
  const double resident_before = resident_mb();
  for (auto _ : state) {
    Model copy = result;
    benchmark::DoNotOptimize(copy.faces.data());
    state.PauseTiming();
    copy = Model{};
    state.ResumeTiming();
  }
  add_counters(state, static_cast<double>(result.faces.size()), resident_before);
}

// The least that any step producing this record must do, for comparison: the
// stepped torus, kept as flat arrays outside the timing, built again as a
// Model (one block per position, face and list, three ordered maps), stored
// into current_model (freeing the torus) and copied, without any arithmetic.
struct FlatLists {
  std::vector<int> keys, begin, items;
};

FlatLists flat(const std::map<int, std::vector<int>>& lists) {
  FlatLists result;
  for (const auto& [key, list] : lists) {
    result.keys.push_back(key);
    result.begin.push_back(static_cast<int>(result.items.size()));
    result.items.insert(result.items.end(), list.begin(), list.end());
  }
  result.begin.push_back(static_cast<int>(result.items.size()));
  return result;
}

std::map<int, std::vector<int>> rebuilt(const FlatLists& lists) {
  std::map<int, std::vector<int>> result;
  for (std::size_t k = 0; k < lists.keys.size(); ++k)
    result.emplace_hint(result.end(), lists.keys[k],
                        std::vector<int>(lists.items.begin() + lists.begin[k], lists.items.begin() + lists.begin[k + 1]));
  return result;
}

void BM_record_floor(benchmark::State& state) {
  const Model& input = torus(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const Model stepped = subdivide(input.vertices, input.faces, input.faces_for_vertex,
                                  input.direct_neighbours_for_vertex, input.non_direct_neighbours_for_vertex, 0.5f,
                                  0.0f);
  std::vector<float> positions;
  for (const std::vector<float>& v : stepped.vertices) positions.insert(positions.end(), v.begin(), v.end());
  std::vector<int> corners;
  for (const std::vector<int>& f : stepped.faces) corners.insert(corners.end(), f.begin() + 1, f.end());
  const FlatLists faces_for_vertex = flat(stepped.faces_for_vertex);
  const FlatLists direct = flat(stepped.direct_neighbours_for_vertex);
  const FlatLists non_direct = flat(stepped.non_direct_neighbours_for_vertex);
  current_model = Model{};
  const double resident_before = resident_mb();
  for (auto _ : state) {
    state.PauseTiming();
    current_model = input;
    state.ResumeTiming();
    Model built;
    built.vertices.reserve(positions.size() / 3);
    for (std::size_t k = 0; k < positions.size(); k += 3)
      built.vertices.push_back({positions[k], positions[k + 1], positions[k + 2]});
    built.faces.reserve(corners.size() / 4);
    for (std::size_t k = 0; k < corners.size(); k += 4)
      built.faces.push_back({4, corners[k], corners[k + 1], corners[k + 2], corners[k + 3]});
    built.faces_for_vertex = rebuilt(faces_for_vertex);
    built.direct_neighbours_for_vertex = rebuilt(direct);
    built.non_direct_neighbours_for_vertex = rebuilt(non_direct);
    current_model = std::move(built);
    Model copy = current_model;
    benchmark::DoNotOptimize(copy.faces.data());
    state.PauseTiming();
    copy = Model{};
    current_model = Model{};
    state.ResumeTiming();
  }
  add_counters(state, static_cast<double>(stepped.faces.size()), resident_before);
}

#ifdef HAVE_OPENMESH
using PolyMesh = OpenMesh::PolyMesh_ArrayKernelT<>;

PolyMesh openmesh_of(const Model& model) {
  PolyMesh mesh;
  std::vector<PolyMesh::VertexHandle> handles;
  handles.reserve(model.vertices.size());
  for (const std::vector<float>& v : model.vertices) handles.push_back(mesh.add_vertex(PolyMesh::Point(v[0], v[1], v[2])));
  std::vector<PolyMesh::VertexHandle> corners;
  for (const std::vector<int>& face : model.faces) {
    corners.clear();
    for (int k = 1; k <= face[0]; ++k) corners.push_back(handles[face[k]]);
    mesh.add_face(corners);
  }
  return mesh;
}

// OpenMesh's uniform Catmull-Clark step (attach, one step, detach) on a copy
// of the same torus made outside the timing.
void BM_openmesh_catmull_clark(benchmark::State& state) {
  const PolyMesh original = openmesh_of(torus(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
  double output_faces = 0;
  const double resident_before = resident_mb();
  for (auto _ : state) {
    state.PauseTiming();
    PolyMesh mesh = original;
    state.ResumeTiming();
    OpenMesh::Subdivider::Uniform::CatmullClarkT<PolyMesh> catmull_clark;
    catmull_clark.attach(mesh);
    catmull_clark(1);
    catmull_clark.detach();
    benchmark::DoNotOptimize(mesh.n_faces());
    state.PauseTiming();
    output_faces = static_cast<double>(mesh.n_faces());
    mesh = PolyMesh{};
    state.ResumeTiming();
  }
  add_counters(state, output_faces, resident_before);
}
#endif

// 250 x 400 = 100,000 quads; 1000 x 1000 = 1,000,000 quads.
void sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({250, 400})->Args({1000, 1000})->Unit(benchmark::kMillisecond)->MinTime(1.0);
}

BENCHMARK(BM_subdivide)->Apply(sizes);
BENCHMARK(BM_subdivide_and_assign)->Apply(sizes);
BENCHMARK(BM_copy_of_result)->Apply(sizes);
BENCHMARK(BM_record_floor)->Apply(sizes);
#ifdef HAVE_OPENMESH
BENCHMARK(BM_openmesh_catmull_clark)->Apply(sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
