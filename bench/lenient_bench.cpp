// The lenient reader against the viewer's reader on the same closed quad
// torus: the same text, read whole from a file into flat arrays with the
// three adjacency lists; then the same mesh as binary OFF, its faces with
// and without colour counts.
//
//   lenient_bench --benchmark_filter=/1000        the 1,000,000-quad torus
//
// The lenient reader should cost no more than 10 % over the viewer's reader.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "off/off_lenient_reader.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "support/torus.h"
#include "tests/support/binary_off.h"

namespace {

// A file in the temporary folder, removed at exit.
std::string temporary_file(const std::string& tag, int size, const std::string& (*make)(int)) {
  const std::string name = "/tmp/lenient_bench_" + tag + "_" + std::to_string(size) + "_" +
                           std::to_string(::getpid()) + ".off";
  static std::set<std::string> written;
  if (written.insert(name).second) {
    std::ofstream(name, std::ios::binary) << make(size);
    if (written.size() == 1) std::atexit([] {
      for (const std::string& file : written) std::remove(file.c_str());
    });
  }
  return name;
}

const std::string& torus_text(int size) {
  static std::string text;
  static int made = 0;
  if (made != size) text = torus_off(size, size), made = size;
  return text;
}

// The torus as big-endian binary OFF, its faces with colour counts or, as
// OpenMesh writes them, without.
std::string binary_of(int size, bool colour_counts) {
  const Model model = *parse_off(torus_text(size));
  std::vector<binary_off::Face> faces;
  faces.reserve(model.faces.size());
  for (const std::vector<int>& face : model.faces) faces.push_back({{face.begin() + 1, face.end()}, {}});
  return binary_off::text("OFF BINARY\n", model.vertices, faces, true, 0, colour_counts);
}

const std::string& torus_binary(int size) {
  static std::string data;
  static int made = 0;
  if (made != size) data = binary_of(size, true), made = size;
  return data;
}

const std::string& torus_binary_without_colour_counts(int size) {
  static std::string data;
  static int made = 0;
  if (made != size) data = binary_of(size, false), made = size;
  return data;
}

void BM_read_off_arrays(benchmark::State& state) {
  const std::string file = temporary_file("text", static_cast<int>(state.range(0)), torus_text);
  for (auto _ : state) {
    std::optional<sqrt2::Mesh> mesh = read_off_arrays(file);
    benchmark::DoNotOptimize(mesh->corners.data());
  }
}

void BM_read_off_lenient(benchmark::State& state) {
  const std::string file = temporary_file("text", static_cast<int>(state.range(0)), torus_text);
  for (auto _ : state) {
    std::optional<sqrt2::Mesh> mesh = read_off_lenient(file);
    benchmark::DoNotOptimize(mesh->corners.data());
  }
}

void BM_read_off_lenient_binary(benchmark::State& state) {
  const std::string file = temporary_file("binary", static_cast<int>(state.range(0)), torus_binary);
  for (auto _ : state) {
    std::optional<sqrt2::Mesh> mesh = read_off_lenient(file);
    benchmark::DoNotOptimize(mesh->corners.data());
  }
}

void BM_read_off_lenient_binary_without_colour_counts(benchmark::State& state) {
  const std::string file =
      temporary_file("corners", static_cast<int>(state.range(0)), torus_binary_without_colour_counts);
  for (auto _ : state) {
    std::optional<sqrt2::Mesh> mesh = read_off_lenient(file);
    benchmark::DoNotOptimize(mesh->corners.data());
  }
}

// Parsing alone, from text in memory: the part where the two readers differ.
void BM_parse_off_arrays(benchmark::State& state) {
  const std::string& text = torus_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::optional<sqrt2::Mesh> mesh = parse_off_arrays(text);
    benchmark::DoNotOptimize(mesh->corners.data());
  }
}

void BM_parse_off_lenient(benchmark::State& state) {
  const std::string& text = torus_text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::optional<sqrt2::Mesh> mesh = parse_off_lenient(text);
    benchmark::DoNotOptimize(mesh->corners.data());
  }
}

}  // namespace

BENCHMARK(BM_read_off_arrays)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_off_lenient)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_off_lenient_binary)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_off_lenient_binary_without_colour_counts)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_off_arrays)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_off_lenient)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
