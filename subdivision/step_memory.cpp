#include "subdivision/step_memory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// How glibc's malloc holds a block on 64-bit: its size and an 8-byte header,
// rounded up to 16 bytes, at least 32.
constexpr double block_bytes(double size) {
  const double rounded = static_cast<double>((static_cast<long long>(size) + 8 + 15) / 16 * 16);
  return rounded < 32 ? 32 : rounded;
}

// A Model of these counts: per vertex a slot of the outer vector and a block
// of three floats; per face a slot and a block of its record; per used vertex
// an entry in each of the three maps, a tree node and the block of its list.
// Exact for quads and lists of up to six entries (the result of a step); for
// larger faces and lists a lower bound.
double record_bytes(const MeshCounts& counts) {
  constexpr double slot = 24;  // a std::vector in the outer vector
  constexpr double position = slot + block_bytes(3 * sizeof(float));
  constexpr double quad = slot + block_bytes(5 * sizeof(int));
  // A tree node is four words of links and colour, the key padded to a word
  // and the list.
  constexpr double map_entry = block_bytes(32 + 8 + slot) + block_bytes(6 * sizeof(int));
  return position * static_cast<double>(counts.vertices) + quad * static_cast<double>(counts.faces) +
         3 * map_entry * static_cast<double>(counts.used_vertices);
}

// The step's working arrays, alive beside the old mesh and the result: per
// old vertex four int arrays, per old corner its face and corner, per old
// face a middle vertex and a mark, per new vertex four int arrays, per quad
// its corners and its entry in each corner's list.
double working_bytes(const MeshCounts& old_counts, const MeshCounts& new_counts) {
  return 16.0 * static_cast<double>(old_counts.vertices) + 8.0 * static_cast<double>(old_counts.corners) +
         5.0 * static_cast<double>(old_counts.faces) + 16.0 * static_cast<double>(new_counts.vertices) +
         32.0 * static_cast<double>(new_counts.faces);
}

// Peak memory of a run of the flat arrays up to a step whose result has
// these counts, about: the input's flat arrays, the step's working arrays and
// the result's arrays side by side (the record is never built). Peak resident
// memory measured with /usr/bin/time -v, one to four steps of closed quad and
// triangle tori of 0.5 to 4 million result vertices, was 107 to 141 bytes per
// result vertex and quad (their numbers are equal there); these weights give 160.
double flat_step_bytes(const MeshCounts& result) {
  return 75.0 * static_cast<double>(result.used_vertices) + 85.0 * static_cast<double>(result.faces);
}

// Counts of a closed mesh of these sizes: every edge two corners.
MeshCounts closed_counts(long long used_vertices, long long faces, long long corners) {
  MeshCounts counts;
  counts.vertices = counts.used_vertices = used_vertices;
  counts.faces = faces;
  counts.corners = corners;
  counts.edges = corners / 2;
  return counts;
}

// The flat arrays' counts, the mesh taken as closed (the flat estimate's
// weights were measured on closed meshes). `mesh` has its faces_for_vertex lists.
MeshCounts closed_counts(const MeshArrays& mesh) {
  long long used_vertices = 0;
  const auto& offsets = mesh.faces_for_vertex.offsets;
  for (std::size_t v = 0; v + 1 < offsets.size(); ++v) used_vertices += offsets[v + 1] > offsets[v];
  MeshCounts counts = closed_counts(used_vertices, face_count(mesh), static_cast<long long>(mesh.corners.size()));
  counts.vertices = vertex_count(mesh);
  return counts;
}

double physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page_size > 0 ? static_cast<double>(pages) * static_cast<double>(page_size) : 0.0;
}

// The whole of a small file such as /proc/meminfo; empty when it cannot be read.
std::string small_file(const char* path) {
  std::string text;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The figure of a "Key:   1234 kB" line, in bytes; -1 when there is none.
double kb_field(const std::string& text, const char* key) {
  const std::string line_start = std::string(key) + ":";
  std::size_t at = 0;
  while (text.compare(at, line_start.size(), line_start) != 0) {
    at = text.find('\n', at);
    if (at == std::string::npos) return -1;
    ++at;
  }
  const char* digits = text.c_str() + at + line_start.size();
  char* end = nullptr;
  const long long kb = std::strtoll(digits, &end, 10);
  if (end == digits || kb < 0) return -1;
  return 1024.0 * static_cast<double>(kb);
}

// What a resource limit leaves above `used` bytes; infinity when it is not set
// or `used` is unknown.
double headroom(int resource, double used) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || used < 0)
    return std::numeric_limits<double>::infinity();
  return std::max(0.0, static_cast<double>(limit.rlim_cur) - used);
}

}  // namespace

MeshCounts mesh_counts(const Model& model) {
  MeshCounts counts;
  counts.vertices = static_cast<long long>(model.vertices.size());
  counts.used_vertices = static_cast<long long>(model.faces_for_vertex.size());
  counts.faces = static_cast<long long>(model.faces.size());
  for (const std::vector<int>& face : model.faces) counts.corners += face.empty() ? 0 : std::max(face[0], 0);
  long long direct = 0;
  for (const auto& entry : model.direct_neighbours_for_vertex) direct += static_cast<long long>(entry.second.size());
  counts.edges = direct / 2;
  return counts;
}

MeshCounts counts_after_step(const MeshCounts& counts) {
  const long long open_edges = std::max(0LL, 2 * counts.edges - counts.corners);
  MeshCounts after;
  after.vertices = counts.used_vertices + counts.faces + open_edges;
  after.used_vertices = after.vertices;
  after.faces = counts.edges;
  after.corners = 4 * after.faces;
  // An open edge's quad has two open sides, the ones at its new vertex.
  after.edges = 2 * after.faces + open_edges;
  return after;
}

double step_memory_bytes(const MeshCounts& counts) {
  const MeshCounts after = counts_after_step(counts);
  return record_bytes(after) + working_bytes(counts, after);
}

double available_memory_bytes() {
  double available = std::numeric_limits<double>::infinity();
  const double system = kb_field(small_file("/proc/meminfo"), "MemAvailable");
  if (system >= 0) available = system;
  const std::string status = small_file("/proc/self/status");
  available = std::min(available, headroom(RLIMIT_AS, kb_field(status, "VmSize")));
  available = std::min(available, headroom(RLIMIT_DATA, kb_field(status, "VmData")));
  return available;
}

long long first_impossible_step(const MeshArrays& mesh, long long steps, std::string& reason) {
  const double memory = physical_memory_bytes();
  MeshCounts counts = closed_counts(mesh);
  for (long long step = 1; step <= steps; ++step) {
    counts = counts_after_step(counts);
    if (counts.used_vertices > INT_MAX || counts.corners > INT_MAX) {
      reason = "more vertices or faces than an OFF file holds";
      return step;
    }
    const double needed = flat_step_bytes(counts);
    if (memory > 0 && needed > memory) {
      char text[160];
      std::snprintf(text, sizeof text, "about %.1f GB of memory, more than the %.1f GB of this machine",
                    needed / 1e9, memory / 1e9);
      reason = text;
      return step;
    }
    if (counts.faces == 0) break;
  }
  return 0;
}

// The mesh is the largest the text could hold under flat_step_bytes: the
// reader takes at least 6 characters per vertex ("0 0 0"), 8 per triangle
// ("3 0 1 2") and 2 per corner, so B characters give at most B / 6
// vertices, B / 8 triangles or a face of B / 2 corners, and everything
// scales with B.
std::size_t stream_cap_bytes(long long steps) {
  const double physical = physical_memory_bytes();
  const double memory = std::min(available_memory_bytes(), physical > 0 ? physical : HUGE_VAL);
  if (!std::isfinite(memory)) return SIZE_MAX;
  constexpr long long text = 1 << 24;  // a text of this many characters, scaled below
  // some vertex is every corner
  const MeshCounts densest[] = {closed_counts(text / 6, 0, 0), closed_counts(1, text / 8, 3 * (text / 8)),
                                closed_counts(1, 0, text / 2)};
  double most = 0;  // bytes per character of text, at the run's peak
  for (MeshCounts counts : densest) {
    double peak = flat_step_bytes(counts);
    for (long long step = 1; step <= steps && peak / text < memory && counts.faces > 0; ++step) {
      counts = counts_after_step(counts);
      peak = std::max(peak, flat_step_bytes(counts));
    }
    most = std::max(most, 1 + peak / text);
  }
  const double cap = memory / most;
  return cap >= static_cast<double>(SIZE_MAX / 2) ? SIZE_MAX / 2 : static_cast<std::size_t>(cap);
}
