#include "subdivision/step_memory.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "parallel/parallel.h"
#include "subdivision/faces_around.h"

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
// Twenty and 21 steps of one triangle, whose open edges make a vertex more per
// quad, peaked at 1.74 and 3.44 GB, 0.63 and 0.59 of what they give.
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

// "25.1 GB", or "620 MB" below a gigabyte.
std::string shown_bytes(double bytes) {
  char text[32];
  if (bytes >= 1e9)
    std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  else
    std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
  return text;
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

MeshCounts counts_after_step(const sqrt2::MeshView& mesh) {
  const int vertex_total = vertex_count(mesh), face_total = face_count(mesh);
  auto corner_count = [&](int f) { return mesh.face_offsets[f + 1] - mesh.face_offsets[f]; };
  auto corners_of = [&](int f) { return mesh.corners.data() + mesh.face_offsets[f]; };
  const faces_around::FacesAround around =
      faces_around::faces_around_vertices(vertex_total, face_total, corner_count, corners_of);

  // every walk of an edge, as the step's first phase takes it: none for an
  // edge from a vertex to itself, an open quad where no other face names both
  // ends, else a quad unless an earlier walk made it
  sqrt2::array<char> in_quad;  // per old vertex: an end of some quad
  parallel::fill(in_quad, vertex_total, char(0));
  const int range_total = parallel::range_count(static_cast<long long>(mesh.corners.size()) + face_total);
  struct Made {
    long long open_quads = 0, quads = 0, middles_in_quads = 0;
  };
  std::vector<Made> made(static_cast<std::size_t>(range_total));
  parallel::for_pieces(range_total, [&](int r) {
    Made& range = made[static_cast<std::size_t>(r)];
    const int first = static_cast<int>(static_cast<long long>(face_total) * r / range_total);
    const int last = static_cast<int>(static_cast<long long>(face_total) * (r + 1) / range_total);
    for (int i = first; i < last; ++i) {
      const int n = corner_count(i);
      const int* face = corners_of(i);
      bool walked = false;
      for (int j = 0; j < n; ++j) {
        const int v1 = face[j], v2 = face[j + 1 < n ? j + 1 : 0];
        if (v1 == v2) continue;
        walked = true;
        __atomic_store_n(&in_quad[static_cast<std::size_t>(v1)], char(1), __ATOMIC_RELAXED);
        __atomic_store_n(&in_quad[static_cast<std::size_t>(v2)], char(1), __ATOMIC_RELAXED);
        const faces_around::Across across = faces_around::face_across(around, i, v1, v2);
        if (across.face < 0)
          ++range.open_quads;
        else if (!faces_around::made_before(around, corner_count, i, j, v1, v2, across))
          ++range.quads;
      }
      // the middle is a corner of every quad of the face's walks
      range.middles_in_quads += walked;
    }
  });

  long long used_vertices = 0, ends_in_quads = 0;
  for (int v = 0; v < vertex_total; ++v) {
    used_vertices += around.begin[v + 1] > around.begin[v];
    ends_in_quads += in_quad[static_cast<std::size_t>(v)];
  }
  Made total;
  for (const Made& range : made) {
    total.open_quads += range.open_quads;
    total.quads += range.quads;
    total.middles_in_quads += range.middles_in_quads;
  }
  MeshCounts after;
  after.vertices = used_vertices + face_total + total.open_quads;
  after.used_vertices = ends_in_quads + total.middles_in_quads + total.open_quads;
  after.faces = total.open_quads + total.quads;
  after.corners = 4 * after.faces;
  after.edges = 2 * after.faces + total.open_quads;
  return after;
}

MeshCounts with_split_edges(MeshCounts after, long long split) {
  // (a', M_f, b', M_g) becomes (a', M_f, b', m) and (b', M_g, a', m): one
  // vertex, one quad and two edges more
  after.vertices += split;
  after.used_vertices += split;
  after.faces += split;
  after.corners += 4 * split;
  after.edges += 2 * split;
  return after;
}

long long split_edges(const SharpEdgeCounts& sharp) {
  long long split = 0;
  for (const auto& [s, count] : sharp)
    if (s > 0.0f) split = count > LLONG_MAX - split ? LLONG_MAX : split + count;
  return split;
}

SharpEdgeCounts sharp_after_step(const SharpEdgeCounts& sharp) {
  SharpEdgeCounts next;
  for (const auto& [s, count] : sharp) {
    const float half = s - 1.0f;  // as the step hands it on
    if (s > 0.0f && half > 0.0f) next.emplace_back(half, count > LLONG_MAX / 2 ? LLONG_MAX : 2 * count);
  }
  return next;
}

double step_memory_bytes(const MeshCounts& counts) {
  const MeshCounts after = counts_after_step(counts);
  return record_bytes(after) + working_bytes(counts, after);
}

double limit_headroom_bytes() {
  const std::string status = small_file("/proc/self/status");
  return std::min(headroom(RLIMIT_AS, kb_field(status, "VmSize")), headroom(RLIMIT_DATA, kb_field(status, "VmData")));
}

double available_memory_bytes() {
  double available = std::numeric_limits<double>::infinity();
  const double system = kb_field(small_file("/proc/meminfo"), "MemAvailable");
  if (system >= 0) available = system;
  return std::min(available, limit_headroom_bytes());
}

namespace {

// The first of `steps` steps from counts `before` that could not be made, as
// first_impossible_step says, the first step's result counted by
// `first_step`; `machine` and `beside_mesh` the bytes of the machine and
// those the limits leave beside the mesh.
template <class FirstStep>
long long first_impossible_step_from(MeshCounts before, long long steps, const FirstStep& first_step,
                                     SharpEdgeCounts sharp, double machine, double beside_mesh, std::string& reason) {
  for (long long step = 1; step <= steps; ++step) {
    // the step's own test of its input (subdivide.cpp, result_fits)
    if (before.vertices + before.faces + 4 * before.corners > INT_MAX) {
      reason = "more vertices or corners than int indices reach, from " + std::to_string(before.vertices) +
               " vertices and " + std::to_string(before.corners) + " corners";
      return step;
    }
    const MeshCounts after = with_split_edges(step == 1 ? first_step() : counts_after_step(before), split_edges(sharp));
    sharp = sharp_after_step(sharp);
    const double needed = flat_step_bytes(after);
    const bool beyond_machine = machine > 0 && needed > machine;
    if (beyond_machine || needed > beside_mesh) {
      reason = "about " + shown_bytes(needed) + " of memory for " + std::to_string(after.vertices) +
               " vertices and " + std::to_string(after.faces) + " faces, more than the " +
               (beyond_machine ? shown_bytes(machine) + " of this machine"
                               : shown_bytes(std::max(0.0, beside_mesh)) + " the limits on this process leave");
      return step;
    }
    if (after.faces == 0) break;
    before = after;
  }
  return 0;
}

}  // namespace

double lists_bytes(const NeighbourLists& lists) {
  double bytes = 0.0;
  for (const GroupedLists* list : {&lists.faces_for_vertex, &lists.direct_neighbours, &lists.non_direct_neighbours})
    bytes += 4.0 * static_cast<double>(list->offsets.capacity() + list->values.capacity());
  return bytes;
}

double held_bytes(const sqrt2::Mesh& mesh, const NeighbourLists& lists) {
  return 4.0 * static_cast<double>(mesh.positions.capacity() + mesh.face_offsets.capacity() +
                                   mesh.corners.capacity()) +
         lists_bytes(lists);
}

long long first_impossible_step(const sqrt2::MeshView& mesh, double held_bytes, long long steps, std::string& reason,
                                const FeatureOptions& options, const Features& features) {
  const double machine = physical_memory_bytes();
  // the mesh's own arrays are in the process's size now, and in the estimate
  const double beside_mesh = limit_headroom_bytes() + held_bytes;
  MeshCounts before;
  before.vertices = vertex_count(mesh);
  before.faces = face_count(mesh);
  before.corners = static_cast<long long>(mesh.corners.size());
  // First with the first step's counts bounded from above, each corner's walk
  // an open quad: when all steps fit so, the arrays need not be counted. The
  // later counts grow with the first ones.
  MeshCounts most;
  most.vertices = most.used_vertices = before.vertices + before.faces + before.corners;
  most.faces = before.corners;
  most.corners = 4 * most.faces;
  most.edges = 2 * most.faces + before.corners;
  // Likewise every edge of two faces split where sharp edges are asked for,
  // and sharp for ever: a corner is one side of at most one such edge.
  SharpEdgeCounts most_sharp;
  if (!features.edges.empty() || options.crease_degrees >= 0.0f)
    most_sharp.emplace_back(std::numeric_limits<float>::infinity(), before.corners / 2);
  std::string unused;
  try {
    if (first_impossible_step_from(before, steps, [&] { return most; }, most_sharp, machine, beside_mesh, unused) == 0)
      return 0;
    // the quads sharp edges split, counted exactly: each level's follow from the input's
    const SharpEdgeCounts sharp = split_edge_counts(mesh, options, features, true);
    return first_impossible_step_from(before, steps, [&] { return counts_after_step(mesh); }, sharp, machine,
                                      beside_mesh, reason);
  } catch (const std::bad_alloc&) {
    // the step needs the arrays of the count, and more
    reason = "more memory than this process can get: counting its quads ran out";
    return 1;
  }
}

// The mesh is the largest the text could hold under flat_step_bytes: the
// reader takes at least 6 characters per vertex ("0 0 0"), 8 per triangle
// ("3 0 1 2") and 2 per corner, so B characters give at most B / 6
// vertices, B / 8 triangles or a face of B / 2 corners, and everything
// scales with B. The meshes are taken closed, as most are: an open mesh
// makes more of each step (up to a quad and a vertex per corner), and one
// whose text passes the cap but whose steps cannot be held is refused by
// first_impossible_step once read. A stream of at most `small_text`
// characters is always read: its mesh is small to hold, and
// first_impossible_step then names the step that could not be held.
std::size_t stream_cap_bytes(long long steps) {
  constexpr std::size_t small_text = 1 << 16;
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
  if (cap < static_cast<double>(small_text)) return small_text;
  return cap >= static_cast<double>(SIZE_MAX / 2) ? SIZE_MAX / 2 : static_cast<std::size_t>(cap);
}
