// library_call [-j THREADS] MESH.off
//
// The library's refinement call from C++, as a consumer program makes it: the
// mesh read with the library's reader (not timed), its positions and faces
// held as the flat arrays a numpy caller has (n x 3 floats, m x k corners),
// then one step timed, arrays in, arrays out. Prints one line of
// `name=value` pairs for bench/python_bench.py:
//   seconds          the call
//   vertices, faces  of the result
//   resident_mb      resident memory just before the call
//   peak_mb          peak resident memory during the call (the process's
//                    peak is reset just before it through /proc/self/clear_refs)
// Run it once per measurement: each call is then the first of its process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "model/mesh_arrays.h"
#include "model/off_reader.h"
#include "model/parallel.h"
#include "subdivision/subdivide.h"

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

// Makes the process's peak resident memory its current one.
void reset_peak() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
}

int usage() {
  std::fprintf(stderr, "usage: library_call [-j THREADS] MESH.off\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 1;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-j") == 0 && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else if (!file)
      file = argv[i];
    else
      return usage();
  }
  if (!file || threads < 1) return usage();
  parallel::set_thread_count(threads);

  // The caller's arrays: positions and faces of one corner count.
  std::vector<float> positions;
  std::vector<int> faces;
  int corners_per_face = 0;
  {
    OffReadError error;
    std::optional<MeshArrays> mesh = read_off_arrays(file, &error);
    if (!mesh || face_count(*mesh) == 0) {
      std::fprintf(stderr, "library_call: %s: line %lld: %s\n", file, error.line, error.reason.c_str());
      return 1;
    }
    corners_per_face = mesh->face_offsets[1];
    for (int f = 0; f < face_count(*mesh); ++f)
      if (mesh->face_offsets[f + 1] - mesh->face_offsets[f] != corners_per_face) {
        std::fprintf(stderr, "library_call: %s: the faces have different corner counts\n", file);
        return 1;
      }
    positions.assign(mesh->positions.begin(), mesh->positions.end());
    faces.assign(mesh->corners.begin(), mesh->corners.end());
  }

  const double resident = status_mb("VmRSS");
  reset_peak();
  const auto start = std::chrono::steady_clock::now();
  // The call: the arrays in as the step reads them, one step, positions and
  // quads out.
  MeshArrays input;
  input.positions.assign(positions.begin(), positions.end());
  const int face_total = static_cast<int>(faces.size()) / corners_per_face;
  input.face_offsets.resize(static_cast<std::size_t>(face_total) + 1);
  for (int f = 0; f <= face_total; ++f) input.face_offsets[f] = f * corners_per_face;
  input.corners.assign(faces.begin(), faces.end());
  std::optional<MeshArrays> result = refine_arrays(std::move(input), 0.5f, 0.0f, false);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double peak = status_mb("VmHWM");
  if (!result) {
    std::fprintf(stderr, "library_call: %s: the step refused the mesh\n", file);
    return 1;
  }
  std::printf("seconds=%.6f vertices=%d faces=%d resident_mb=%.1f peak_mb=%.1f\n", seconds, vertex_count(*result),
              face_count(*result), resident, peak);
  return 0;
}
