#include "subdivision/step_memory.h"

#include <algorithm>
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
