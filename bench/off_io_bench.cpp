// Reading and writing OFF files as the viewer does it, and writing them as
// the batch tool does, on closed quad tori, and OpenMesh's reader and writer
// on the same files in the same run when it is installed.
//
//   off_io_bench --benchmark_filter=/1000        the 1,000,000-quad torus
//
// peak_rss_MB is the process's peak resident memory during the benchmark
// (the peak is reset when the benchmark starts). The allocator keeps memory
// that earlier benchmarks freed, so run one benchmark per process for its
// own figure (bench/README.md shows the loop).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "model/neighbour_lists.h"
#include "off/off_reader.h"
#include "files/read_file.h"
#include "off/off_writer.h"
#include "support/files.h"
#include "support/torus.h"
#include "viewer/load_model.h"
#include "viewer/save_model.h"
#include "viewer/viewer_state.h"

#ifdef HAVE_OPENMESH
#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#endif

namespace {

// The torus of `size` x `size` quads as a file in the temporary folder.
std::string torus_file(int size) {
  const std::string name = "/tmp/off_io_bench_torus_" + std::to_string(size) + "_" +
                           std::to_string(::getpid()) + ".off";
  static std::set<std::string> written;
  if (written.insert(name).second) {
    std::ofstream(name, std::ios::binary) << torus_off(size, size);
    if (written.size() == 1) std::atexit([] {
      for (const std::string& file : written) std::remove(file.c_str());
    });
  }
  return name;
}

// Resets the process's peak resident memory to what it holds now (Linux).
void reset_peak_memory() {
  if (std::FILE* file = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", file);
    std::fclose(file);
  }
}

void add_peak_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The viewer's statement: current_model = load_model(name). Each iteration
// also frees the mesh read by the one before, as a reload in the viewer does.
void BM_load_model(benchmark::State& state) {
  const std::string file = torus_file(static_cast<int>(state.range(0)));
  current_model = Model{};
  reset_peak_memory();
  for (auto _ : state) {
    current_model = load_model(file);
    benchmark::DoNotOptimize(current_model.faces.data());
  }
  state.counters["faces"] = static_cast<double>(current_model.faces.size());
  add_peak_memory(state);
  current_model = Model{};
}

// The parser alone, text in memory: flat arrays with the three adjacency lists.
void BM_parse_off_arrays(benchmark::State& state) {
  const std::string text = *read_text_file(torus_file(static_cast<int>(state.range(0))));
  reset_peak_memory();
  for (auto _ : state) {
    std::optional<sqrt2::Mesh> mesh = parse_off_arrays(text);
    benchmark::DoNotOptimize(mesh->corners.data());
  }
  add_peak_memory(state);
}

// A file read whole as though it had been empty when looked at and grown to
// its size while read, as one being written while the viewer or the module
// reads it: the text's reading alone, without parsing; copied_MB is what
// growing the buffer copied.
void BM_read_a_file_that_grew(benchmark::State& state) {
  const std::string file = torus_file(static_cast<int>(state.range(0)));
  std::size_t copied = 0;
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::optional<files::TextBuffer> text = files::read_open_text_buffer(fd, 0, nullptr, &copied);
    ::close(fd);
    if (!text) state.SkipWithError("cannot read");
    benchmark::DoNotOptimize(text->bytes.data());
  }
  state.counters["copied_MB"] = static_cast<double>(copied) / 1e6;
}

// The floor of load_model: the Model record with its maps made from arrays
// that are already parsed, stored as load_model stores it (the mesh stored
// before is freed). The copy of the arrays that each iteration consumes is
// made outside the clock.
void BM_model_from_arrays(benchmark::State& state) {
  const sqrt2::Mesh arrays = *read_off_arrays(torus_file(static_cast<int>(state.range(0))));
  const NeighbourLists lists = build_neighbour_lists(view_of(arrays));
  current_model = Model{};
  reset_peak_memory();
  for (auto _ : state) {
    state.PauseTiming();
    sqrt2::Mesh copy = arrays;
    NeighbourLists lists_copy = lists;
    state.ResumeTiming();
    current_model = model_from_arrays(std::move(copy), std::move(lists_copy));
    benchmark::DoNotOptimize(current_model.faces.data());
  }
  add_peak_memory(state);
  current_model = Model{};
}

// The viewer's statement: save_model(current_model).
void BM_save_model(benchmark::State& state) {
  const std::string file = torus_file(static_cast<int>(state.range(0)));
  current_model = load_model(file);
  current_file_name = "off_io_bench_" + std::to_string(::getpid()) + ".off";
  const std::string saved = "/tmp/tmp_" + current_file_name;
  char old_dir[4096];
  if (!getcwd(old_dir, sizeof old_dir) || chdir("/tmp") != 0) state.SkipWithError("no /tmp");
  reset_peak_memory();
  for (auto _ : state) save_model(current_model);
  add_peak_memory(state);
  std::remove(saved.c_str());
  if (chdir(old_dir) != 0) state.SkipWithError("cannot return to the working directory");
  current_model = Model{};
}

// The batch tool's write: write_off_output of the flat arrays, with six
// digits (second argument 0) or exact (1).
void BM_write_off_output(benchmark::State& state) {
  const sqrt2::Mesh mesh = *read_off_arrays(torus_file(static_cast<int>(state.range(0))));
  sqrt2::WriteOptions writing;
  writing.digits = state.range(1) ? sqrt2::Digits::exact : sqrt2::Digits::six;
  const std::string out = "/tmp/off_io_bench_output_" + std::to_string(::getpid()) + ".off";
  reset_peak_memory();
  for (auto _ : state)
    if (!write_off_output(view_of(mesh), out, writing)) state.SkipWithError("cannot write");
  add_peak_memory(state);
  std::remove(out.c_str());
}

#ifdef HAVE_OPENMESH
using PolyMesh = OpenMesh::PolyMesh_ArrayKernelT<>;

void BM_openmesh_read(benchmark::State& state) {
  const std::string file = torus_file(static_cast<int>(state.range(0)));
  reset_peak_memory();
  for (auto _ : state) {
    PolyMesh mesh;
    if (!OpenMesh::IO::read_mesh(mesh, file)) state.SkipWithError("OpenMesh could not read");
    benchmark::DoNotOptimize(mesh.n_faces());
  }
  add_peak_memory(state);
}

// Text OFF, as OpenMesh writes it by default.
void BM_openmesh_write(benchmark::State& state) {
  const std::string file = torus_file(static_cast<int>(state.range(0)));
  PolyMesh mesh;
  OpenMesh::IO::read_mesh(mesh, file);
  const std::string out = "/tmp/off_io_bench_openmesh_" + std::to_string(::getpid()) + ".off";
  reset_peak_memory();
  for (auto _ : state) {
    if (!OpenMesh::IO::write_mesh(mesh, out)) state.SkipWithError("OpenMesh could not write");
  }
  add_peak_memory(state);
  std::remove(out.c_str());
}

BENCHMARK(BM_openmesh_read)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_openmesh_write)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_load_model)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_off_arrays)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_a_file_that_grew)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_model_from_arrays)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_model)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_off_output)->Args({316, 0})->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
