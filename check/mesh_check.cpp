#include "check/mesh_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "model/edge.h"
#include "model/grouped_lists.h"
#include "parallel/group_by_key.h"
#include "parallel/parallel.h"
#include "sqrt2/array.h"

// How the check stays linear, a vertex of any valence included:
// - The sides are grouped into edges once, by group_by_key by their higher
//   end and then by their lower end (each pass keeps the order it is given),
//   so the sides of one edge stand together in the order of their corners,
//   which is face order.
// - Fans, boundary loops and parts are disjoint sets (path halving, union by
//   rank) over corners, open edges and faces; each edge joins what it links
//   once per side, never pairwise.
// - A boundary loop's walk from the end of an open edge turns about the end
//   vertex through corners each of which it enters by one side and leaves by
//   the other, and each side of an edge of two sides leads to one corner: it
//   cannot come round to a corner twice, so a walk goes through the corners
//   of one fan at most once, and each fan is walked from its two ends at most.
// - Repeated faces: a face's hash is the same for each of its rotations,
//   forwards and backwards (a sum over its sides); only faces whose hash
//   shares its top bits with another's are sorted by hash, and only those of
//   one hash read again from where their least reading starts and sorted by
//   it, so copies stand together however many there are and other faces are
//   rarely compared.
// - Only the first five offenders of each kind are kept; edges are visited by
//   vertex pair, so the first five by corner are kept in a five-slot list.

using sqrt2::FaceAt;
using sqrt2::Finding;
using sqrt2::Offender;

namespace {

constexpr std::size_t shown_offenders = 5;
constexpr std::size_t shown_faces = 3;

// Disjoint sets over 0 .. n - 1.
struct Sets {
  sqrt2::array<int> parent;  // set right after it is sized
  std::vector<std::uint8_t> rank;
};

Sets make_sets(std::size_t n) {
  Sets sets;
  sets.parent.resize(n);
  for (std::size_t i = 0; i < n; ++i) sets.parent[i] = static_cast<int>(i);
  sets.rank.assign(n, 0);
  return sets;
}

int find_root(Sets& sets, int x) {
  while (sets.parent[x] != x) {
    sets.parent[x] = sets.parent[sets.parent[x]];
    x = sets.parent[x];
  }
  return x;
}

void join(Sets& sets, int a, int b) {
  a = find_root(sets, a);
  b = find_root(sets, b);
  if (a == b) return;
  if (sets.rank[a] < sets.rank[b]) std::swap(a, b);
  sets.parent[b] = a;
  if (sets.rank[a] == sets.rank[b]) ++sets.rank[a];
}

// What is wrong with arrays that are no mesh, or nothing.
std::string malformation(const sqrt2::MeshView& mesh) {
  if (mesh.positions.size() % 3 != 0) return "the positions are not triples";
  if (mesh.face_offsets.empty() || mesh.face_offsets.front() != 0) return "the face offsets do not start at 0";
  for (std::size_t f = 1; f < mesh.face_offsets.size(); ++f)
    if (mesh.face_offsets[f] < mesh.face_offsets[f - 1]) return "the face offsets decrease";
  if (static_cast<std::size_t>(mesh.face_offsets.back()) != mesh.corners.size())
    return "the face offsets do not end at the corner count";
  const int vertices = vertex_count(mesh);
  for (int corner : mesh.corners)
    if (corner < 0 || corner >= vertices) return "a corner names no vertex";
  return {};
}

// The file lines the check names: the caller's lists where they have one
// entry per face or vertex, otherwise those of the strict OFF dialect.
struct Lines {
  const std::vector<long long>* faces;     // nullptr: face f on line V + f + 3
  const std::vector<long long>* vertices;  // nullptr: vertex v on line v + 3
  int vertex_count;
};

FaceAt face_at(const Lines& lines, int f) {
  return FaceAt{f, lines.faces ? (*lines.faces)[f] : static_cast<long long>(lines.vertex_count) + f + 3};
}

long long vertex_line(const Lines& lines, int v) {
  return lines.vertices ? (*lines.vertices)[v] : static_cast<long long>(v) + 3;
}

// Counts one more offender of `finding`; true when it is one of those shown.
bool count_offender(Finding& finding) { return ++finding.count <= static_cast<long long>(shown_offenders); }

Offender face_offender(const Lines& lines, int f) { return {-1, -1, 0, 0, {face_at(lines, f)}}; }

Offender vertex_offender(const Lines& lines, int v) { return {v, -1, vertex_line(lines, v), 0, {}}; }

// Keeps the edges of least first corner, at most five: (first corner, edge).
void keep_first(std::vector<std::pair<int, int>>& kept, int first_corner, int edge) {
  if (kept.size() == shown_offenders && first_corner >= kept.back().first) return;
  auto at = std::upper_bound(kept.begin(), kept.end(), std::make_pair(first_corner, edge));
  kept.insert(at, {first_corner, edge});
  if (kept.size() > shown_offenders) kept.pop_back();
}

// A face's corners read from its corner `start` on, forwards or backwards.
struct Reading {
  const int* corners;
  int size;
  int start;
  bool backwards;
};

int corner_at(const Reading& r, int k) {
  int i = r.backwards ? r.start - k : r.start + k;
  if (i < 0) i += r.size;
  if (i >= r.size) i -= r.size;
  return r.corners[i];
}

// Less than zero, zero or more than zero as the reading a comes before, is
// or comes after b, by size and then corner by corner.
int compare_readings(const Reading& a, const Reading& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int k = 0; k < a.size; ++k) {
    const int x = corner_at(a, k), y = corner_at(b, k);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Where the least rotation of the corners read one way starts: two
// candidates i and j, and k corners of them found equal; the one whose next
// corner is larger cannot start the least rotation, nor can any of its k
// successors, so it moves past them. Each step moves a candidate or k on,
// and neither passes 2 * size.
int least_start(const int* corners, int size, bool backwards) {
  Reading r{corners, size, 0, backwards};
  int i = 0, j = 1, k = 0;
  while (i < size && j < size && k < size) {
    const int a = corner_at(r, (i + k) % size), b = corner_at(r, (j + k) % size);
    if (a == b) {
      ++k;
      continue;
    }
    if (a > b)
      i += k + 1;
    else
      j += k + 1;
    if (i == j) ++j;
    k = 0;
  }
  const int rotation = std::min(i, j);
  return backwards ? (size - rotation) % size : rotation;
}

// The face's least reading, forwards when both ways read the same. A face
// whose least corner it names once starts there; others take the least
// rotation each way.
Reading least_reading(const int* corners, int size) {
  if (size == 0) return {corners, 0, 0, false};
  int least = 0, times = 1;
  for (int k = 1; k < size; ++k) {
    if (corners[k] < corners[least]) {
      least = k;
      times = 1;
    } else if (corners[k] == corners[least]) {
      ++times;
    }
  }
  if (times == 1) {
    // the corners beside the least decide, unless they are one vertex
    const int after = corners[least + 1 < size ? least + 1 : 0], before = corners[least > 0 ? least - 1 : size - 1];
    if (after != before) return {corners, size, least, before < after};
  }
  const Reading forwards{corners, size, times == 1 ? least : least_start(corners, size, false), false};
  const Reading backwards{corners, size, times == 1 ? least : least_start(corners, size, true), true};
  return compare_readings(backwards, forwards) < 0 ? backwards : forwards;
}

// A hash of a face that every rotation of it, either way round, shares: the
// sum of a hash of each side as an unordered pair of corners, and the size.
std::uint64_t face_hash_of(const int* corners, int size) {
  std::uint64_t sum = static_cast<std::uint64_t>(size) * 0x9e3779b97f4a7c15ULL;
  for (int k = 0; k < size; ++k) {
    const Edge edge = edge_between(corners[k], corners[k + 1 < size ? k + 1 : 0]);
    std::uint64_t x = static_cast<std::uint64_t>(static_cast<std::uint32_t>(edge.low)) << 32 |
                      static_cast<std::uint32_t>(edge.high);
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    sum += x ^ (x >> 31);
  }
  return sum;
}

// A face that repeats an earlier one, the first face it copies, and whether
// it runs its corners the other way round.
struct Copy {
  int face;
  int original;
  bool reversed;
};

// The faces of `mesh` that repeat an earlier face, in face order, given
// each face's face_hash_of. The top bits of each hash pick one of
// at least 16 slots per face, two bit sets mark the slots met once and those
// met again, and only the faces of slots met again (a sixteenth of the faces
// or so, and all copies) are sorted by hash, then face; each run of one hash
// is read again and sorted by least reading, then face, so a face that reads
// as the one before it copies the first face of its run, its lowest.
std::vector<Copy> find_copies(const sqrt2::MeshView& mesh, const sqrt2::array<std::uint64_t>& face_hash) {
  const int F = face_count(mesh);
  if (F < 2) return {};
  int bits = 6;
  while ((1LL << bits) < 16LL * F) ++bits;
  const int shift = 64 - bits;
  const std::size_t words = std::size_t(1) << (bits - 6);
  std::vector<std::uint64_t> once(words, 0), again(words, 0);
  for (int f = 0; f < F; ++f) {
    const std::uint64_t slot = face_hash[f] >> shift, bit = 1ULL << (slot & 63);
    if (once[slot >> 6] & bit)
      again[slot >> 6] |= bit;
    else
      once[slot >> 6] |= bit;
  }
  std::vector<std::pair<std::uint64_t, int>> shared;  // (hash, face) of the faces of slots met again
  for (int f = 0; f < F; ++f) {
    const std::uint64_t slot = face_hash[f] >> shift;
    if (again[slot >> 6] >> (slot & 63) & 1) shared.push_back({face_hash[f], f});
  }
  std::vector<std::uint64_t>().swap(once);
  std::vector<std::uint64_t>().swap(again);
  std::sort(shared.begin(), shared.end());

  auto reading_of = [&](int f) {
    const int begin = mesh.face_offsets[f];
    return least_reading(mesh.corners.data() + begin, mesh.face_offsets[f + 1] - begin);
  };
  std::vector<Copy> copies;
  std::vector<std::pair<Reading, int>> alike;  // the faces of one hash and their readings
  for (std::size_t i = 0; i < shared.size();) {
    std::size_t j = i + 1;
    while (j < shared.size() && shared[j].first == shared[i].first) ++j;
    if (j - i > 1) {
      alike.clear();
      for (std::size_t k = i; k < j; ++k) alike.push_back({reading_of(shared[k].second), shared[k].second});
      std::sort(alike.begin(), alike.end(), [](const auto& x, const auto& y) {
        const int order = compare_readings(x.first, y.first);
        return order != 0 ? order < 0 : x.second < y.second;
      });
      for (std::size_t k = 1, run = 0; k < alike.size(); ++k) {
        if (compare_readings(alike[run].first, alike[k].first) != 0) {
          run = k;
          continue;
        }
        copies.push_back({alike[k].second, alike[run].second, alike[k].first.backwards != alike[run].first.backwards});
      }
    }
    i = j;
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& x, const Copy& y) { return x.face < y.face; });
  return copies;
}

// Twice the vector area is at most 2^-24 times the squared longest side (a
// face of no corners has none).
bool has_zero_area(const sqrt2::MeshView& mesh, int begin, int end) {
  if (begin == end) return true;
  const auto& p = mesh.positions;
  const std::size_t first = 3 * static_cast<std::size_t>(mesh.corners[begin]);
  double ax = 0, ay = 0, az = 0, longest = 0;
  for (int k = begin; k < end; ++k) {
    const std::size_t q = 3 * static_cast<std::size_t>(mesh.corners[k]);
    const std::size_t r = 3 * static_cast<std::size_t>(mesh.corners[k + 1 < end ? k + 1 : begin]);
    const double sx = double(p[r]) - p[q], sy = double(p[r + 1]) - p[q + 1], sz = double(p[r + 2]) - p[q + 2];
    longest = std::max(longest, sx * sx + sy * sy + sz * sz);
    const double ux = double(p[q]) - p[first], uy = double(p[q + 1]) - p[first + 1], uz = double(p[q + 2]) - p[first + 2];
    const double wx = double(p[r]) - p[first], wy = double(p[r + 1]) - p[first + 1], wz = double(p[r + 2]) - p[first + 2];
    ax += uy * wz - uz * wy;
    ay += uz * wx - ux * wz;
    az += ux * wy - uy * wx;
  }
  const double area_squared = ax * ax + ay * ay + az * az;
  if (!std::isfinite(area_squared) || !std::isfinite(longest)) return false;
  const double scale = 0x1p-24 * longest;
  return area_squared <= scale * scale;
}

// How many faces there are of each size, ascending by size.
std::vector<std::pair<int, int>> faces_by_size(const sqrt2::MeshView& mesh) {
  std::map<int, int> sizes;
  auto last = sizes.end();  // the size of the face before, which the next face most often has too
  for (int f = 0; f < face_count(mesh); ++f) {
    const int size = mesh.face_offsets[f + 1] - mesh.face_offsets[f];
    if (last == sizes.end() || last->first != size) last = sizes.try_emplace(size, 0).first;
    ++last->second;
  }
  return {sizes.begin(), sizes.end()};
}

// The faces that name a vertex more than once, ascending.
std::vector<int> faces_that_repeat_a_corner(const sqrt2::MeshView& mesh) {
  // the last corner of each vertex so far, in the face at hand when not before its first corner
  std::vector<int> last_corner(static_cast<std::size_t>(vertex_count(mesh)), -1);
  std::vector<int> faces;
  for (int f = 0; f < face_count(mesh); ++f) {
    const int begin = mesh.face_offsets[f], end = mesh.face_offsets[f + 1];
    bool repeats = false;
    for (int c = begin; c < end; ++c) {
      int& last = last_corner[mesh.corners[c]];
      repeats = repeats || last >= begin;
      last = c;
    }
    if (repeats) faces.push_back(f);
  }
  return faces;
}

// The faces listed, ascending, as a finding.
Finding listed_faces(const std::vector<int>& faces, const Lines& lines) {
  Finding found;
  for (int f : faces)
    if (count_offender(found)) found.first.push_back(face_offender(lines, f));
  return found;
}

// The faces of zero area (check/mesh_check.h says which), tested on the
// threads the program allows.
Finding zero_area_faces(const sqrt2::MeshView& mesh, const Lines& lines) {
  const int F = face_count(mesh);
  sqrt2::array<char> zero_area(static_cast<std::size_t>(F));
  parallel::for_ranges(F, [&](long long first, long long last) {
    for (long long f = first; f < last; ++f)
      zero_area[f] = has_zero_area(mesh, mesh.face_offsets[f], mesh.face_offsets[f + 1]);
  });
  Finding found;
  for (int f = 0; f < F; ++f)
    if (zero_area[f] && count_offender(found)) found.first.push_back(face_offender(lines, f));
  return found;
}

// The faces that repeat an earlier face, each named with the first face it
// copies; the faces' hashes are made on the threads the program allows.
Finding repeated_faces(const sqrt2::MeshView& mesh, const Lines& lines) {
  const int F = face_count(mesh);
  sqrt2::array<std::uint64_t> face_hash(static_cast<std::size_t>(F));
  parallel::for_ranges(F, [&](long long first, long long last) {
    for (long long f = first; f < last; ++f) {
      const int begin = mesh.face_offsets[f];
      face_hash[f] = face_hash_of(mesh.corners.data() + begin, mesh.face_offsets[f + 1] - begin);
    }
  });
  const std::vector<Copy> copies = find_copies(mesh, face_hash);
  Finding found;
  found.count = static_cast<long long>(copies.size());
  for (std::size_t i = 0; i < copies.size() && i < shown_offenders; ++i)
    found.first.push_back(
        {-1, -1, 0, 0, {face_at(lines, copies[i].face), face_at(lines, copies[i].original)}, copies[i].reversed});
  return found;
}

// The vertices that no face names.
Finding unused_vertices(const sqrt2::MeshView& mesh, const Lines& lines) {
  std::vector<char> used(static_cast<std::size_t>(vertex_count(mesh)), 0);
  for (int v : mesh.corners) used[v] = 1;
  Finding found;
  for (int v = 0; v < vertex_count(mesh); ++v)
    if (!used[v] && count_offender(found)) found.first.push_back(vertex_offender(lines, v));
  return found;
}

// The vertices with a coordinate that is not finite, used by a face or not.
Finding non_finite_vertices(const sqrt2::MeshView& mesh, const Lines& lines) {
  Finding found;
  for (int v = 0; v < vertex_count(mesh); ++v) {
    const float* p = mesh.positions.data() + 3 * static_cast<std::size_t>(v);
    if (std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2])) continue;
    if (count_offender(found)) found.first.push_back(vertex_offender(lines, v));
  }
  return found;
}

// A mesh's sides: the side of corner c runs from it to the next corner of its
// face (from the last to the first).
struct Sides {
  const sqrt2::MeshView& mesh;
  sqrt2::array<int> face_of_corner;
};

// The sides of `mesh`, the face of each corner set on the threads the program allows.
Sides sides_of(const sqrt2::MeshView& mesh) {
  Sides sides{mesh, sqrt2::array<int>(mesh.corners.size())};
  int* face_of_corner = sides.face_of_corner.data();
  parallel::for_ranges(face_count(mesh), [&](long long first, long long last) {
    for (long long f = first; f < last; ++f)
      std::fill(face_of_corner + mesh.face_offsets[f], face_of_corner + mesh.face_offsets[f + 1], static_cast<int>(f));
  });
  return sides;
}

int face_of(const Sides& sides, int c) { return sides.face_of_corner[c]; }

int next_corner(const Sides& sides, int c) {
  const int f = sides.face_of_corner[c];
  return c + 1 < sides.mesh.face_offsets[f + 1] ? c + 1 : sides.mesh.face_offsets[f];
}

int previous_corner(const Sides& sides, int c) {
  const int f = sides.face_of_corner[c];
  return c > sides.mesh.face_offsets[f] ? c - 1 : sides.mesh.face_offsets[f + 1] - 1;
}

// The vertex that the side of corner c runs to.
int end_of(const Sides& sides, int c) { return sides.mesh.corners[next_corner(sides, c)]; }

// The edge of the side of corner c (low == high for a side from a corner to itself).
Edge edge_of(const Sides& sides, int c) { return edge_between(sides.mesh.corners[c], end_of(sides, c)); }

// The sides of each edge, by their corners: edge e's are values[offsets[e] ..
// offsets[e + 1]), in corner order; the edges ascend by lower end, then by
// higher end. A side from a corner to itself is in no edge.
GroupedLists sides_by_edge(const Sides& sides) {
  const int V = vertex_count(sides.mesh);
  // by higher end, then by lower end: each pass keeps the order it is given,
  // so the sides of an edge stay in corner order
  sqrt2::array<int> offsets, by_high;
  group_by_key<int>(
      V, static_cast<long long>(sides.mesh.corners.size()),
      [&](long long first, long long last, const auto& put) {
        for (int c = static_cast<int>(first); c < last; ++c) {
          const Edge edge = edge_of(sides, c);
          if (edge.low != edge.high) put(edge.high, c);
        }
      },
      offsets, by_high);
  GroupedLists edges;
  group_by_key<int>(
      V, static_cast<long long>(by_high.size()),
      [&](long long first, long long last, const auto& put) {
        for (long long k = first; k < last; ++k) put(edge_of(sides, by_high[k]).low, by_high[k]);
      },
      offsets, edges.values);
  sqrt2::array<int>().swap(by_high);

  // one edge per run of sides with the same ends (the offsets are sized for
  // an edge per side; only the places used are written)
  const int sides_in_edges = static_cast<int>(edges.values.size());
  edges.offsets.resize(static_cast<std::size_t>(sides_in_edges) + 1);
  int edge_count = 0;
  Edge previous{-1, -1};
  for (int k = 0; k < sides_in_edges; ++k) {
    const Edge edge = edge_of(sides, edges.values[k]);
    if (edge != previous) edges.offsets[edge_count++] = k;
    previous = edge;
  }
  edges.offsets[edge_count] = sides_in_edges;
  edges.offsets.resize(static_cast<std::size_t>(edge_count) + 1);
  return edges;
}

int side_count(const GroupedLists& edges, int e) { return edges.offsets[e + 1] - edges.offsets[e]; }

int first_side(const GroupedLists& edges, int e) { return edges.values[edges.offsets[e]]; }

// The edges of one kind: how many, and the first five by their first side,
// as (first side, edge).
struct PickedEdges {
  long long count = 0;
  std::vector<std::pair<int, int>> first;
};

// The edges e for which is_offender(e) holds.
template <class IsOffender>
PickedEdges pick_edges(const GroupedLists& edges, const IsOffender& is_offender) {
  PickedEdges picked;
  for (int e = 0; e < key_count(edges); ++e) {
    if (!is_offender(e)) continue;
    ++picked.count;
    keep_first(picked.first, first_side(edges, e), e);
  }
  return picked;
}

// The edges of one side, each in the direction its face runs it.
Finding open_edges(const Sides& sides, const GroupedLists& edges, const Lines& lines) {
  const PickedEdges picked = pick_edges(edges, [&](int e) { return side_count(edges, e) == 1; });
  Finding found{picked.count, {}};
  for (const auto& [c, e] : picked.first)
    found.first.push_back({sides.mesh.corners[c], end_of(sides, c), 0, 1, {face_at(lines, face_of(sides, c))}});
  return found;
}

// The edges of more than two sides, lower end first, with their first three faces.
Finding crowded_edges(const Sides& sides, const GroupedLists& edges, const Lines& lines) {
  const PickedEdges picked = pick_edges(edges, [&](int e) { return side_count(edges, e) > 2; });
  Finding found{picked.count, {}};
  for (const auto& [c, e] : picked.first) {
    const Edge ends = edge_of(sides, c);
    Offender offender{ends.low, ends.high, 0, side_count(edges, e), {}};
    for (int k = edges.offsets[e]; k < edges.offsets[e + 1] && offender.faces.size() < shown_faces; ++k)
      offender.faces.push_back(face_at(lines, face_of(sides, edges.values[k])));
    found.first.push_back(offender);
  }
  return found;
}

// The edges of two sides that both run from the same end, named in that direction.
Finding same_way_edges(const Sides& sides, const GroupedLists& edges, const Lines& lines) {
  const auto& corners = sides.mesh.corners;
  const PickedEdges picked = pick_edges(edges, [&](int e) {
    return side_count(edges, e) == 2 &&
           corners[edges.values[edges.offsets[e]]] == corners[edges.values[edges.offsets[e] + 1]];
  });
  Finding found{picked.count, {}};
  for (const auto& [c, e] : picked.first) {
    const FaceAt second = face_at(lines, face_of(sides, edges.values[edges.offsets[e] + 1]));
    found.first.push_back({corners[c], end_of(sides, c), 0, 2, {face_at(lines, face_of(sides, c)), second}});
  }
  return found;
}

// The number of parts: faces joined through the edges they share.
int count_parts(const Sides& sides, const GroupedLists& edges) {
  const int F = face_count(sides.mesh);
  Sets parts = make_sets(static_cast<std::size_t>(F));
  for (int e = 0; e < key_count(edges); ++e) {
    if (side_count(edges, e) < 2) continue;
    const int face = face_of(sides, first_side(edges, e));
    for (int k = edges.offsets[e] + 1; k < edges.offsets[e + 1]; ++k)
      join(parts, face, face_of(sides, edges.values[k]));
  }
  int count = 0;
  for (int f = 0; f < F; ++f) count += find_root(parts, f) == f;
  return count;
}

// The fans of the corners as disjoint sets: corners of one vertex join when
// they are in one face (`repeating`: the faces that name a vertex more than
// once, ascending) or at one end of an edge of more than one side.
Sets fans_of_corners(const Sides& sides, const GroupedLists& edges, const std::vector<int>& repeating) {
  const sqrt2::MeshView& mesh = sides.mesh;
  Sets fans = make_sets(mesh.corners.size());
  if (!repeating.empty()) {
    std::vector<int> last_corner(static_cast<std::size_t>(vertex_count(mesh)), -1);
    for (int f : repeating) {
      const int begin = mesh.face_offsets[f], end = mesh.face_offsets[f + 1];
      for (int c = begin; c < end; ++c) {
        int& last = last_corner[mesh.corners[c]];
        if (last >= begin) join(fans, c, last);
        last = c;
      }
    }
  }
  for (int e = 0; e < key_count(edges); ++e) {
    if (side_count(edges, e) < 2) continue;
    const int low = edge_of(sides, first_side(edges, e)).low;
    int low_corner = -1, high_corner = -1;
    for (int k = edges.offsets[e]; k < edges.offsets[e + 1]; ++k) {
      const int c = edges.values[k];
      const bool from_low = mesh.corners[c] == low;
      const int at_low = from_low ? c : next_corner(sides, c), at_high = from_low ? next_corner(sides, c) : c;
      if (low_corner < 0) {
        low_corner = at_low;
        high_corner = at_high;
      } else {
        join(fans, low_corner, at_low);
        join(fans, high_corner, at_high);
      }
    }
  }
  return fans;
}

// The vertices of more than one fan; for the first five, the first face of
// each of their first three fans, in corner order.
Finding non_manifold_vertices(const Sides& sides, const GroupedLists& edges, const std::vector<int>& repeating,
                              const Lines& lines) {
  const sqrt2::MeshView& mesh = sides.mesh;
  const int V = vertex_count(mesh), S = static_cast<int>(mesh.corners.size());
  Sets fans = fans_of_corners(sides, edges, repeating);
  std::vector<int> fan_count(static_cast<std::size_t>(V), 0);
  for (int c = 0; c < S; ++c)
    if (find_root(fans, c) == c) ++fan_count[mesh.corners[c]];
  Finding found;
  std::vector<int> shown(static_cast<std::size_t>(V), -1);  // the offender of each vertex shown
  for (int v = 0; v < V; ++v) {
    if (fan_count[v] <= 1 || !count_offender(found)) continue;
    shown[v] = static_cast<int>(found.first.size());
    Offender offender = vertex_offender(lines, v);
    offender.size = fan_count[v];
    found.first.push_back(offender);
  }
  std::vector<std::vector<int>> roots(found.first.size());
  for (int c = 0; c < S; ++c) {
    const int slot = shown[mesh.corners[c]];
    if (slot < 0 || roots[slot].size() == shown_faces) continue;
    const int root = find_root(fans, c);
    if (std::find(roots[slot].begin(), roots[slot].end(), root) != roots[slot].end()) continue;
    roots[slot].push_back(root);
    found.first[slot].faces.push_back(face_at(lines, face_of(sides, c)));
  }
  return found;
}

// The number of boundary loops: the open edges, joined where the walk from
// an end of one meets another. At each end the walk turns about that vertex,
// from the side it came along to the corner's other side and, while that
// side's edge has two sides, across to the other face's corner at the vertex
// and on to its other side (a side from a corner to itself leads on to the
// corner at its other end, in the same face), until it meets an open edge, or
// an edge of more than two sides, where it stops.
long long count_boundary_loops(const Sides& sides, const GroupedLists& edges) {
  const sqrt2::MeshView& mesh = sides.mesh;
  const int S = static_cast<int>(mesh.corners.size());

  // For each side of an edge: the edge's other side when it has two, -2 - n
  // when it is the n-th open edge, `crowded` for an edge of more sides.
  constexpr int crowded = -1;
  std::vector<int> across(static_cast<std::size_t>(S), crowded);
  std::vector<int> open_sides;
  for (int e = 0; e < key_count(edges); ++e) {
    const int c0 = first_side(edges, e);
    if (side_count(edges, e) == 1) {
      across[c0] = -2 - static_cast<int>(open_sides.size());
      open_sides.push_back(c0);
    } else if (side_count(edges, e) == 2) {
      const int c1 = edges.values[edges.offsets[e] + 1];
      across[c0] = c1;
      across[c1] = c0;
    }
  }

  // The number of the open edge that the walk about the vertex of `corner`
  // meets, the corner entered by its own side (`by_own_side`, the side from
  // it to the next corner) or by the side into it; -1 when it meets an edge
  // of more than two sides. Each step enters a corner not entered before (see
  // the top of this file); the bound only keeps a fault from looping.
  auto walk = [&](int corner, bool by_own_side) {
    const int vertex = mesh.corners[corner];
    for (int step = 0; step <= S; ++step) {
      const bool leaves = !by_own_side;  // the side it leaves by is the corner's own
      const int side = leaves ? corner : previous_corner(sides, corner);
      if (mesh.corners[side] == end_of(sides, side)) {
        // from a corner to itself: on to the corner at its other end
        corner = leaves ? next_corner(sides, side) : side;
        by_own_side = !leaves;
        continue;
      }
      const int other = across[side];
      if (other == crowded) return -1;
      if (other < crowded) return -2 - other;
      by_own_side = mesh.corners[other] == vertex;
      corner = by_own_side ? other : next_corner(sides, other);
    }
    return -1;
  };

  const int open = static_cast<int>(open_sides.size());
  Sets loops = make_sets(static_cast<std::size_t>(open));
  for (int n = 0; n < open; ++n) {
    const int side = open_sides[n];
    for (const int reached : {walk(next_corner(sides, side), false), walk(side, true)})
      if (reached >= 0) join(loops, n, reached);
  }
  long long count = 0;
  for (int n = 0; n < open; ++n) count += find_root(loops, n) == n;
  return count;
}

}  // namespace

namespace {

// The counts and findings of `mesh`, which is a mesh.
sqrt2::Check counts_and_findings(const sqrt2::MeshView& mesh, const std::vector<long long>* face_lines,
                                 const std::vector<long long>* vertex_lines) {
  sqrt2::Check check;
  const int V = vertex_count(mesh);
  const int F = face_count(mesh);
  const Lines lines{face_lines && face_lines->size() == static_cast<std::size_t>(F) ? face_lines : nullptr,
                    vertex_lines && vertex_lines->size() == static_cast<std::size_t>(V) ? vertex_lines : nullptr, V};
  check.vertices = V;
  check.faces = F;

  // what each face shows alone
  check.faces_by_size = faces_by_size(mesh);
  const std::vector<int> repeating = faces_that_repeat_a_corner(mesh);
  check.repeated_corner_faces = listed_faces(repeating, lines);
  check.repeated_faces = repeated_faces(mesh, lines);
  check.zero_area_faces = zero_area_faces(mesh, lines);

  // the vertices
  check.unused_vertices = unused_vertices(mesh, lines);
  check.used_vertices = V - static_cast<int>(check.unused_vertices.count);
  check.non_finite_vertices = non_finite_vertices(mesh, lines);

  // the edges, and what they join
  const Sides sides = sides_of(mesh);
  const GroupedLists edges = sides_by_edge(sides);
  check.edges = key_count(edges);
  check.open_edges = open_edges(sides, edges, lines);
  check.crowded_edges = crowded_edges(sides, edges, lines);
  check.same_way_edges = same_way_edges(sides, edges, lines);
  if (check.open_edges.count > 0) check.boundary_loops = count_boundary_loops(sides, edges);
  check.parts = count_parts(sides, edges);
  check.euler_characteristic = static_cast<long long>(check.used_vertices) - check.edges + F;
  check.non_manifold_vertices = non_manifold_vertices(sides, edges, repeating, lines);
  return check;
}

bool any_finding(const sqrt2::Check& check) {
  return check.open_edges.count > 0 || check.crowded_edges.count > 0 ||
         check.non_manifold_vertices.count > 0 || check.repeated_corner_faces.count > 0 ||
         check.repeated_faces.count > 0 || check.zero_area_faces.count > 0 || check.unused_vertices.count > 0 ||
         check.non_finite_vertices.count > 0 || check.same_way_edges.count > 0;
}

std::string face_text(const FaceAt& at) {
  return std::to_string(at.face) + " (line " + std::to_string(at.line) + ")";
}

// "0 (line 7), 1 (line 8)" and " and N more" when `total` is larger.
std::string faces_text(const std::vector<FaceAt>& faces, long long total) {
  std::string text;
  for (std::size_t i = 0; i < faces.size(); ++i) text += (i ? ", " : "") + face_text(faces[i]);
  if (total > static_cast<long long>(faces.size()))
    text += " and " + std::to_string(total - static_cast<long long>(faces.size())) + " more";
  return text;
}

std::string edge_text(const Offender& o) { return std::to_string(o.vertex) + "-" + std::to_string(o.other_vertex); }

std::string vertex_text(const Offender& o) {
  return "vertex " + std::to_string(o.vertex) + " (line " + std::to_string(o.vertex_line) + ")";
}

struct Kind {
  const char* name;
  const Finding& finding;
  std::string (*offender)(const Offender&);
  const char* step;
};

std::string report_of(const sqrt2::Check& check) {
  std::string report;
  report += "vertices: " + std::to_string(check.vertices) + " (" + std::to_string(check.used_vertices) +
            " used by faces)\n";
  report += "faces: " + std::to_string(check.faces);
  for (std::size_t i = 0; i < check.faces_by_size.size(); ++i) {
    const auto& [corners, faces] = check.faces_by_size[i];
    const std::string name = corners == 3 ? "triangles" : corners == 4 ? "quads" : std::to_string(corners) + "-gons";
    report += (i ? ", " : " (") + name + " " + std::to_string(faces);
  }
  report += check.faces_by_size.empty() ? "\n" : ")\n";
  report += "edges: " + std::to_string(check.edges) + "\n";
  report += "parts: " + std::to_string(check.parts) + " (faces joined through shared edges)\n";
  report += "Euler characteristic: " + std::to_string(check.euler_characteristic) +
            " (V - E + F, V counting the vertices faces use)\n";

  const Kind kinds[] = {
      {"open edges", check.open_edges,
       [](const Offender& o) { return "edge " + edge_text(o) + " of face " + face_text(o.faces[0]); },
       "The step gives each a quad whose fourth corner is a new vertex at the edge's middle, or the middle vertex "
       "of another face when one names both ends, so the refined mesh stays open there."},
      {"edges of more than two faces", check.crowded_edges,
       [](const Offender& o) { return "edge " + edge_text(o) + " of faces " + faces_text(o.faces, o.size); },
       "The step gives an edge of k faces k - 1 quads, each with the middle vertex of the edge's lowest face, so "
       "the refined mesh is no surface there either."},
      {"non-manifold vertices", check.non_manifold_vertices,
       [](const Offender& o) {
         return vertex_text(o) + " in " + std::to_string(o.size) + " fans, first faces " + faces_text(o.faces, o.size);
       },
       "The step makes one moved copy of such a vertex for all its fans, so the refined mesh is pinched there "
       "too."},
      {"faces that repeat a corner", check.repeated_corner_faces,
       [](const Offender& o) { return "face " + face_text(o.faces[0]); },
       "The step makes no quad for a side from a corner to itself, and the face's middle vertex counts a repeated "
       "corner as often as the face names it."},
      {"faces that repeat an earlier face", check.repeated_faces,
       [](const Offender& o) {
         return "face " + face_text(o.faces[0]) + ", a copy of face " + face_text(o.faces[1]) +
                (o.reversed ? " wound the other way" : "");
       },
       "The step gives each copy a middle vertex of its own, both at the mean of the same corners, so the refined "
       "mesh is doubled there, its quads on top of each other or folded flat."},
      {"faces of zero area", check.zero_area_faces, [](const Offender& o) { return "face " + face_text(o.faces[0]); },
       "The step refines such a face like any other, so the quads around its middle vertex are thin or folded."},
      {"vertices no face uses", check.unused_vertices, [](const Offender& o) { return vertex_text(o); },
       "The step drops them: the refined mesh has no vertex for them and numbers its vertices densely."},
      {"vertices with a coordinate that is not finite", check.non_finite_vertices,
       [](const Offender& o) { return vertex_text(o); },
       "The step mixes each into the middles of its faces and the moved copies of itself and its neighbours, so "
       "the refined mesh is not finite there either."},
      {"edges two faces run the same way", check.same_way_edges,
       [](const Offender& o) {
         return "edge " + edge_text(o) + " in faces " + face_text(o.faces[0]) + " and " + face_text(o.faces[1]) +
                ", both from " + std::to_string(o.vertex) + " to " + std::to_string(o.other_vertex);
       },
       "The step winds each quad after the face that makes it, so the refined mesh is wound inconsistently there "
       "too."},
  };
  std::string found;
  for (const Kind& kind : kinds) {
    report += std::string(kind.name) + ": " + std::to_string(kind.finding.count);
    if (kind.finding.count == 0) {
      report += "\n";
      continue;
    }
    found += (found.empty() ? "" : ", ") + std::string(kind.name);
    if (&kind.finding == &check.open_edges)
      report += " in " + std::to_string(check.boundary_loops) +
                (check.boundary_loops == 1 ? " boundary loop" : " boundary loops") +
                " (open edges followed around the faces at their ends)";
    report += ": ";
    for (std::size_t i = 0; i < kind.finding.first.size(); ++i)
      report += (i ? "; " : "") + kind.offender(kind.finding.first[i]);
    const long long rest = kind.finding.count - static_cast<long long>(kind.finding.first.size());
    if (rest > 0) report += "; and " + std::to_string(rest) + " more";
    report += ". " + std::string(kind.step) + "\n";
  }
  report += "findings: " + (found.empty() ? std::string("none") : found) + "\n";
  return report;
}

}  // namespace

sqrt2::Check check_mesh(const sqrt2::MeshView& mesh, const std::vector<long long>* face_lines,
                        const std::vector<long long>* vertex_lines) {
  const std::string malformed = malformation(mesh);
  sqrt2::Check check;
  if (!malformed.empty()) {
    check.has_findings = true;
    check.report = "not a mesh: " + malformed + "\nfindings: not a mesh\n";
    return check;
  }
  check = counts_and_findings(mesh, face_lines, vertex_lines);
  check.has_findings = any_finding(check);
  check.report = report_of(check);
  return check;
}
