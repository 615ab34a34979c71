// library_call [-j THREADS] [--take] [--calls N] MESH.off
//
// The library's refinement call from C++, as a consumer program of the
// installed package makes it: the mesh read with sqrt2::read_off (not timed),
// then one step timed, `sqrt2::refine(mesh, {1, 0.5f, THREADS})`, which keeps
// the input as a Python caller keeps its arrays; with --take the form that
// takes the mesh over, `refine(std::move(mesh), ...)`. Linked to the shared
// library sqrt2 alone, so it runs on the allocator a Python process has.
// Prints one line of `name=value` pairs for bench/python_bench.py:
//   seconds          the call, wall time
//   cpu_seconds      the process's CPU time in the call, all threads
//   vertices, faces  of the result
//   resident_mb      resident memory just before the call
//   peak_mb          peak resident memory during the call (the process's
//                    peak is reset just before it through /proc/self/clear_refs)
// Run it once per measurement: each call is then the first of its process.
// With --calls N the same call is made N times in a row, each result kept
// until the next one is made, as a loop over meshes keeps it; `seconds` and
// `peak_mb` are then the first call's, and `last_seconds` the N-th's.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <utility>

#include "sqrt2/read_off.h"
#include "sqrt2/refine.h"

namespace {

// A line of /proc/self/status ("VmRSS", "VmHWM") in MB, or -1.
double status_mb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
      return std::atof(line.c_str() + length + 1) / 1024.0;
  return -1;
}

double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Makes the process's peak resident memory its current one.
void reset_peak() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
}

int usage() {
  std::fprintf(stderr, "usage: library_call [-j THREADS] [--take] MESH.off\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  bool take = false;
  int calls = 1;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--take") == 0)
      take = true;
    else if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc)
      calls = std::atoi(argv[++i]);
    else if (!file)
      file = argv[i];
    else
      return usage();
  }
  if (!file || threads < 1 || calls < 1 || (take && calls > 1)) return usage();
  try {
    sqrt2::Mesh mesh = sqrt2::read_off(file, {false, threads});
    sqrt2::RefineOptions options;
    options.threads = threads;
    const double resident = status_mb("VmRSS");
    reset_peak();
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    sqrt2::Mesh result = take ? sqrt2::refine(std::move(mesh), options) : sqrt2::refine(mesh, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_start;
    const double peak = status_mb("VmHWM");
    std::printf("seconds=%.6f cpu_seconds=%.6f vertices=%d faces=%d resident_mb=%.1f peak_mb=%.1f", seconds, cpu,
                sqrt2::vertex_count(result), sqrt2::face_count(result), resident, peak);
    sqrt2::Mesh kept = std::move(result);
    double last = seconds;
    for (int call = 2; call <= calls; ++call) {
      const auto again = std::chrono::steady_clock::now();
      sqrt2::Mesh next = sqrt2::refine(mesh, options);
      last = std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count();
      kept = std::move(next);
    }
    if (calls > 1) std::printf(" last_seconds=%.6f", last);
    std::printf("\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "library_call: %s: %s\n", file, error.what());
    return 1;
  }
  return 0;
}
