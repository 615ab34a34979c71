// Reading and writing OFF files: load_model and save_model on closed quad
// tori, and OpenMesh's reader and writer on the same files in the same run
// when it is installed.
//
//   off_io_bench --benchmark_filter=1000        the 1,000,000-quad torus
// Run one benchmark alone (a filter) to read its peak_rss_MB counter.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "model/off_reader.h"
#include "model/off_writer.h"
#include "torus.h"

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

void add_peak_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// As the viewer loads a model: current_model = load_model(name).
void BM_load_model(benchmark::State& state) {
  const std::string file = torus_file(static_cast<int>(state.range(0)));
  current_model = Model{};
  for (auto _ : state) {
    current_model = load_model(file);
    benchmark::DoNotOptimize(current_model.faces.data());
  }
  state.counters["faces"] = static_cast<double>(current_model.faces.size());
  current_model = Model{};
  add_peak_memory(state);
}

// The reader alone: the Model with its three maps, without load_model's copy.
void BM_read_off_file(benchmark::State& state) {
  const std::string file = torus_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::optional<Model> model = read_off_file(file);
    benchmark::DoNotOptimize(model->faces.data());
  }
  add_peak_memory(state);
}

void BM_save_model(benchmark::State& state) {
  const std::string file = torus_file(static_cast<int>(state.range(0)));
  const Model model = *read_off_file(file);
  current_file_name = "off_io_bench_" + std::to_string(::getpid()) + ".off";
  const std::string saved = "/tmp/tmp_" + current_file_name;
  char old_dir[4096];
  if (!getcwd(old_dir, sizeof old_dir) || chdir("/tmp") != 0) state.SkipWithError("no /tmp");
  for (auto _ : state) save_model(model);
  std::remove(saved.c_str());
  if (chdir(old_dir) != 0) state.SkipWithError("cannot return to the working directory");
  add_peak_memory(state);
}

#ifdef HAVE_OPENMESH
using PolyMesh = OpenMesh::PolyMesh_ArrayKernelT<>;

void BM_openmesh_read(benchmark::State& state) {
  const std::string file = torus_file(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PolyMesh mesh;
    if (!OpenMesh::IO::read_mesh(mesh, file)) state.SkipWithError("OpenMesh could not read");
    benchmark::DoNotOptimize(mesh.n_faces());
  }
  add_peak_memory(state);
}

void BM_openmesh_write(benchmark::State& state) {
  const std::string file = torus_file(static_cast<int>(state.range(0)));
  PolyMesh mesh;
  OpenMesh::IO::read_mesh(mesh, file);
  const std::string out = "/tmp/off_io_bench_openmesh_" + std::to_string(::getpid()) + ".off";
  for (auto _ : state) {
    if (!OpenMesh::IO::write_mesh(mesh, out)) state.SkipWithError("OpenMesh could not write");
  }
  std::remove(out.c_str());
  add_peak_memory(state);
}

BENCHMARK(BM_openmesh_read)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_openmesh_write)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_load_model)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_off_file)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_save_model)->Arg(316)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
