// One sqrt(2) step on closed quad tori of 100,000 and 1,000,000 quads, and
// OpenMesh's Catmull-Clark step on the same meshes in the same run when it is
// installed. Counters: output faces, time per output face (s, read 210n as
// 210 ns), and the peak memory of the timed part above what was resident
// before it.
//
//   subdivide_bench --benchmark_filter=1000/1000   the 1,000,000-quad torus
//
// Every iteration runs in a child process of its own that loads the torus (as
// the viewer does, or into OpenMesh) and then times one thing: the step is the
// first in that process, on a mesh laid out as its reader leaves it, and the
// peak memory is the child's own.

#ifdef HAVE_OPENMESH
// OpenMesh's property code trips a false -Wmaybe-uninitialized in GCC 12.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/neighbour_lists.h"
#include "off/off_reader.h"
#include "parallel/parallel.h"
#include "subdivision/subdivide.h"
#include "support/arrays_from_model.h"
#include "support/torus.h"
#include "viewer/subdivide.h"
#include "viewer/viewer_state.h"

#ifdef HAVE_OPENMESH
#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Subdivider/Uniform/CatmullClarkT.hh>
#endif

namespace {

// The torus of rings x segments quads as OFF text, made once per size.
const std::string& torus_text(int rings, int segments) {
  static std::map<std::pair<int, int>, std::string> texts;
  auto found = texts.find({rings, segments});
  if (found == texts.end()) found = texts.emplace(std::make_pair(rings, segments), torus_off(rings, segments)).first;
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

using Clock = std::chrono::steady_clock;

// What a child measured: seconds of the timed part, its peak memory above
// what was resident before it, and the faces it made.
struct Measured {
  double seconds = -1;
  double peak_mb = 0;
  double output_faces = 0;
};

// Runs `prepare` and then times `timed` in a child process. `timed` returns
// the number of output faces.
template <class Prepare, class Timed>
Measured in_child(const Prepare& prepare, const Timed& timed) {
  int channel[2];
  Measured measured;
  if (::pipe(channel) != 0) return measured;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    prepare();
    const double resident_before = resident_mb();
    const Clock::time_point start = Clock::now();
    const double faces = timed();
    Measured result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.peak_mb = peak_mb() - resident_before;
    result.output_faces = faces;
    const bool written = ::write(channel[1], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    ::_exit(written ? 0 : 1);
  }
  ::close(channel[1]);
  if (child > 0) {
    if (::read(channel[0], &measured, sizeof measured) != static_cast<ssize_t>(sizeof measured)) measured = Measured{};
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  ::close(channel[0]);
  return measured;
}

void add_counters(benchmark::State& state, double output_faces, double peak) {
  state.counters["output_faces"] = output_faces;
  state.counters["s_per_output_face"] =
      benchmark::Counter(output_faces, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["step_peak_MB"] = peak;
}

// Iterations of child processes; each one's time is the iteration's.
template <class Prepare, class Timed>
void run_children(benchmark::State& state, const Prepare& prepare, const Timed& timed) {
  double output_faces = 0, peak = 0;
  for (auto _ : state) {
    const Measured measured = in_child(prepare, timed);
    if (measured.seconds < 0) {
      state.SkipWithError("the measuring child failed");
      return;
    }
    state.SetIterationTime(measured.seconds);
    output_faces = measured.output_faces;
    peak = std::max(peak, measured.peak_mb);
  }
  add_counters(state, output_faces, peak);
}

int rings_of(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
int segments_of(const benchmark::State& state) { return static_cast<int>(state.range(1)); }

// The torus in current_model, as load_model leaves it.
void load_torus(const std::string& text) { current_model = *parse_off(text); }

// Exactly the viewer's statement of the 'a' key, the first step after loading.
void BM_viewer_step(benchmark::State& state) {
  const std::string& text = torus_text(rings_of(state), segments_of(state));
  run_children(
      state, [&] { load_torus(text); },
      [] {
        current_model = subdivide(current_model.vertices, current_model.faces, current_model.faces_for_vertex,
                                  current_model.direct_neighbours_for_vertex,
                                  current_model.non_direct_neighbours_for_vertex, 0.5f, 0.0f);
        return static_cast<double>(current_model.faces.size());
      });
}

// The floor of any step that delivers the record: the step's flat result,
// computed before the timing, built into the record (model_from_arrays) that
// replaces the torus in current_model. No arithmetic, no numbering.
void BM_record_floor(benchmark::State& state) {
  const std::string& text = torus_text(rings_of(state), segments_of(state));
  std::optional<sqrt2::Mesh> flat;
  NeighbourLists lists;
  run_children(
      state,
      [&] {
        load_torus(text);
        const sqrt2::Mesh input = *parse_off_arrays(text);
        flat = refine(view_of(input), build_neighbour_lists(view_of(input)), 0.5f, 0.0f, &lists);
      },
      [&] {
        current_model = model_from_arrays(std::move(*flat), std::move(lists));
        return static_cast<double>(current_model.faces.size());
      });
}

// The step from flat arrays to flat arrays, as the batch tool runs it.
void BM_refine_arrays(benchmark::State& state) {
  const std::string& text = torus_text(rings_of(state), segments_of(state));
  std::optional<sqrt2::Mesh> input, result;
  NeighbourLists lists, result_lists;
  run_children(
      state,
      [&] {
        input = parse_off_arrays(text);
        lists = build_neighbour_lists(view_of(*input));
      },
      [&] {
        result = refine(view_of(*input), lists, 0.5f, 0.0f, &result_lists);
        return static_cast<double>(face_count(*result));
      });
}

// The same on 1, 2, 4, 8 and all threads (the batch tool's -j), on the
// 1,000,000-quad torus: what the step gains from more cores.
void BM_refine_arrays_on_threads(benchmark::State& state) {
  const std::string& text = torus_text(rings_of(state), segments_of(state));
  const int threads = static_cast<int>(state.range(2));
  std::optional<sqrt2::Mesh> input, result;
  NeighbourLists lists, result_lists;
  run_children(
      state,
      [&] {
        parallel::set_thread_count(threads);
        input = parse_off_arrays(text);
        lists = build_neighbour_lists(view_of(*input));
      },
      [&] {
        result = refine(view_of(*input), lists, 0.5f, 0.0f, &result_lists);
        return static_cast<double>(face_count(*result));
      });
  state.counters["threads"] = threads;
}

void thread_counts(benchmark::internal::Benchmark* benchmark) {
  const int cores = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  for (int threads : {1, 2, 4, 8})
    if (threads < cores) benchmark->Args({1000, 1000, threads});
  benchmark->Args({1000, 1000, cores})->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
}

// Converting the whole record to flat arrays, maps included (the step
// itself copies only positions and faces and walks the two neighbour maps in
// place).
void BM_arrays_from_model(benchmark::State& state) {
  const std::string& text = torus_text(rings_of(state), segments_of(state));
  sqrt2::Mesh arrays;
  NeighbourLists lists;
  run_children(
      state, [&] { load_torus(text); },
      [&] {
        arrays_from_model(current_model, arrays, lists);
        return static_cast<double>(face_count(arrays));
      });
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

// OpenMesh's uniform Catmull-Clark step (attach, one step, detach) on the
// same torus, built in the child before the timing.
void BM_openmesh_catmull_clark(benchmark::State& state) {
  const std::string& text = torus_text(rings_of(state), segments_of(state));
  PolyMesh mesh;
  run_children(
      state, [&] { mesh = openmesh_of(*parse_off(text)); },
      [&] {
        OpenMesh::Subdivider::Uniform::CatmullClarkT<PolyMesh> catmull_clark;
        catmull_clark.attach(mesh);
        catmull_clark(1);
        catmull_clark.detach();
        return static_cast<double>(mesh.n_faces());
      });
}
#endif

// 250 x 400 = 100,000 quads; 1000 x 1000 = 1,000,000 quads.
void sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({250, 400})->Args({1000, 1000})->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);
}

BENCHMARK(BM_viewer_step)->Apply(sizes);
BENCHMARK(BM_record_floor)->Apply(sizes);
BENCHMARK(BM_refine_arrays)->Apply(sizes);
BENCHMARK(BM_refine_arrays_on_threads)->Apply(thread_counts);
BENCHMARK(BM_arrays_from_model)->Apply(sizes);
#ifdef HAVE_OPENMESH
BENCHMARK(BM_openmesh_catmull_clark)->Apply(sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
