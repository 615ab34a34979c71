#include "subdivision/subdivide.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "model/lists_by_key.h"
#include "parallel/group_by_key.h"
#include "parallel/parallel.h"
#include "subdivision/faces_around.h"
#include "subdivision/vertex_rules.h"

// The step runs in three phases over flat arrays: number the new vertices and
// make the quads, place the new vertices, link the result. A record's
// positions and faces are first copied flat; its neighbour maps are read in
// place. Each phase runs over independent ranges of faces or vertices on the
// threads parallel/parallel.h allows, every value computed as on one thread
// and every list whose order is data made by a counting sort
// (model/lists_by_key.h), so the bytes do not depend on the thread count.

namespace {

using faces_around::Across;
using faces_around::FacesAround;

const float origin[3] = {0.0f, 0.0f, 0.0f};

// A list of ints in place.
struct Span {
  const int* first = nullptr;
  int size = 0;
};

// The step's input: positions and faces flat, as the arrays hold them or as
// they are copied from the record in one pass.
struct FlatInput {
  int vertex_count = 0;
  const float* positions = nullptr;  // x, y, z of vertex v at 3v
  int face_count = 0;
  const int* face_offsets = nullptr;  // face f: corners[face_offsets[f] .. face_offsets[f + 1])
  const int* corners = nullptr;
  long long corner_total = 0;
};

int corner_count(const FlatInput& in, int f) { return in.face_offsets[f + 1] - in.face_offsets[f]; }
const int* corners_of(const FlatInput& in, int f) { return in.corners + in.face_offsets[f]; }
const float* position_of(const FlatInput& in, int v) { return in.positions + 3 * std::size_t(v); }

// The sizes of the result fit an int.
bool result_fits(const FlatInput& in) {
  return static_cast<long long>(in.vertex_count) + in.face_count + 4 * in.corner_total <= INT_MAX;
}

// A record's positions and faces, copied flat.
struct RecordCopy {
  std::vector<float> positions;
  std::vector<int> face_offsets;
  std::vector<int> corners;
};

// Copies the record's positions and faces into `copy`, which `in` then points
// into. A vertex of fewer than three coordinates reads as the origin, one of
// more as its first three. Returns false when a face record is empty, holds
// fewer corners than its count or a negative count, names a corner outside
// the vertices, or the result would not fit an int. One pass over the
// record's blocks, so that each later pass walks one array; the neighbour
// maps, which the step reads once, are not converted.
bool flat_input_from_record(const std::vector<std::vector<float>>& vertices,
                            const std::vector<std::vector<int>>& faces, RecordCopy& copy, FlatInput& in) {
  if (vertices.size() > static_cast<std::size_t>(INT_MAX) || faces.size() > static_cast<std::size_t>(INT_MAX))
    return false;
  const long long vertex_count = static_cast<long long>(vertices.size());
  copy.face_offsets.reserve(faces.size() + 1);
  copy.face_offsets.push_back(0);
  long long corner_total = 0;
  for (const std::vector<int>& face : faces) {
    if (face.empty() || face[0] < 0 || static_cast<std::size_t>(face[0]) >= face.size()) return false;
    corner_total += face[0];
    if (corner_total > INT_MAX) return false;
    copy.face_offsets.push_back(static_cast<int>(corner_total));
  }
  in = {static_cast<int>(vertex_count), nullptr, static_cast<int>(faces.size()), nullptr, nullptr, corner_total};
  if (!result_fits(in)) return false;
  copy.corners.resize(static_cast<std::size_t>(corner_total));
  int* corner = copy.corners.data();
  for (const std::vector<int>& face : faces) {
    for (int k = 1; k <= face[0]; ++k) {
      if (face[k] < 0 || face[k] >= vertex_count) return false;
      *corner++ = face[k];
    }
  }
  copy.positions.resize(3 * vertices.size());
  float* p = copy.positions.data();
  for (const std::vector<float>& vertex : vertices) {
    if (vertex.size() >= 3) p[0] = vertex[0], p[1] = vertex[1], p[2] = vertex[2];
    p += 3;
  }
  in.positions = copy.positions.data();
  in.face_offsets = copy.face_offsets.data();
  in.corners = copy.corners.data();
  return true;
}

// Offsets from 0, never decreasing, ending at the number of values.
template <class Offsets>
bool well_formed(const Offsets& offsets, std::size_t values) {
  if (offsets.empty() || offsets[0] != 0 || static_cast<std::size_t>(offsets.back()) != values) return false;
  for (std::size_t k = 1; k < offsets.size(); ++k)
    if (offsets[k] < offsets[k - 1]) return false;
  return true;
}

// Points `in` at the arrays as they are. Returns false unless the faces are
// well formed, the corners name vertices, the neighbour lists are absent or
// well formed and the result fits an int.
bool flat_input_from_arrays(const sqrt2::MeshView& mesh, const GroupedLists& direct, const GroupedLists& non_direct,
                            FlatInput& in) {
  if (mesh.positions.size() / 3 > static_cast<std::size_t>(INT_MAX) || mesh.face_offsets.empty() ||
      mesh.face_offsets.size() - 1 > static_cast<std::size_t>(INT_MAX) ||
      !well_formed(mesh.face_offsets, mesh.corners.size()))
    return false;
  for (const GroupedLists* lists : {&direct, &non_direct})
    if (!lists->offsets.empty() && !well_formed(lists->offsets, lists->values.size())) return false;
  const int vertices = vertex_count(mesh);
  for (int corner : mesh.corners)
    if (corner < 0 || corner >= vertices) return false;
  in = {vertices, mesh.positions.data(), face_count(mesh), mesh.face_offsets.data(), mesh.corners.data(),
        static_cast<long long>(mesh.corners.size())};
  return result_fits(in);
}

// The neighbour lists of the vertices in ascending order, one vertex after
// the other: the record's maps walked in key order, or the grouped lists.
struct MapWalk {
  std::map<int, std::vector<int>>::const_iterator at, end;
};

Span next_list(MapWalk& walk, int v) {
  while (walk.at != walk.end && walk.at->first < v) ++walk.at;
  if (walk.at == walk.end || walk.at->first != v) return {};
  return {walk.at->second.data(), static_cast<int>(walk.at->second.size())};
}

MapWalk walk_from(const std::map<int, std::vector<int>>& map, int v) { return {map.lower_bound(v), map.end()}; }

struct ListsWalk {
  const GroupedLists& lists;
};

Span next_list(const ListsWalk& walk, int v) {
  if (v >= key_count(walk.lists)) return {};
  const int first = walk.lists.offsets[v];
  return {walk.lists.values.data() + first, walk.lists.offsets[v + 1] - first};
}

ListsWalk walk_from(const GroupedLists& lists, int /*v*/) { return {lists}; }

// The numbering of the new vertices, the step's first phase.
struct Numbering {
  sqrt2::array<int> middle_vertex_for_face;  // old face -> new vertex
  sqrt2::array<int> new_vertices_to_old;     // old vertex -> its moved copy, -1 for an unused one
  std::vector<EdgeVertex> edge_vertices;    // in the order they are made
  sqrt2::array<EdgeVertex> split_vertices;  // the middles of split edges, after all the others, in quad order
  int new_vertex_count = 0;
};

// The plain step splits no quad; the step with features passes an EdgeSplit
// (edge_sharpness.h), and only then do the loops below look at sharpness.
struct NoSplit {};

template <class Split>
constexpr bool splits_quads = std::is_same_v<Split, EdgeSplit>;

// Where each new vertex comes from is written where the numbering gives it its
// index, into a std::vector<sqrt2::Origin>, or not at all (NoOrigins).
struct NoOrigins {};

template <class Origins>
constexpr bool lists_origins = !std::is_same_v<Origins, NoOrigins>;

// The step walks the faces in order and each face's edges in order; every
// new vertex gets the next index when it is first needed. In face i of n
// corners the walk needs, in this order: the middle of i; corner 0; then for
// each edge j, corner j + 1 (but for the last edge, which comes back to
// corner 0) and the fourth corner of the edge's quad, that is the middle of
// the face across or a new vertex at the middle of an open edge.
//
// Each of those needs is found at its own place, independently of the others:
// - an old vertex is first needed at its first corner in its lowest face;
// - a face's middle is first needed at the lowest edge of a lower face that
//   finds it across, or else at the face's own start;
// - the middle of an open edge is new at every walk of that edge.
// Numbering is then a count of the first needs in each range of faces, a sum
// of the counts over the ranges, and a walk of each range from its start, so
// that the numbers do not depend on how many threads walk the ranges.

// What the walk of an edge makes, one entry per corner of the input (edge j of
// face f is at face_offsets[f] + j): the face across, whose middle is the
// quad's fourth corner, or one of these.
constexpr int open_edge = -1;  // a quad whose fourth corner is new
constexpr int no_quad = -2;    // an edge of one vertex, or a quad made before

// The faces of the ranges of work: consecutive faces of about equal numbers of corners.
std::vector<int> face_ranges(const FlatInput& in) {
  const int ranges = parallel::range_count(in.corner_total + in.face_count);
  std::vector<int> first_face(static_cast<std::size_t>(ranges) + 1, in.face_count);
  for (int r = 0; r < ranges; ++r) {
    const long long corner = in.corner_total * r / ranges;
    first_face[r] = static_cast<int>(std::lower_bound(in.face_offsets, in.face_offsets + in.face_count, corner) -
                                     in.face_offsets);
  }
  return first_face;
}

// Lowers `slot` to `value` if that is lower, whichever thread gets there first.
void lower_to(int& slot, int value) {
  int seen = __atomic_load_n(&slot, __ATOMIC_RELAXED);
  while (value < seen && !__atomic_compare_exchange_n(&slot, &seen, value, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
}

// The edges' quads, found face by face, and for every face the lowest edge of
// a lower face that has it across (`reached_from`, INT_MAX when none).
struct EdgeQuads {
  sqrt2::array<int> fourth;        // per corner: the face across, open_edge or no_quad
  sqrt2::array<int> reached_from;  // per face
  std::vector<int> quads;         // per range of faces, then summed: the first quad of each range
  std::vector<int> open_edges;    // per range of faces, then summed: the first edge vertex of each range
  sqrt2::array<char> split;       // per corner, when splitting: the CornerQuad its walk made
  std::vector<int> splits;        // per range of faces, then summed: the first split of each range
};

template <class Split>
EdgeQuads find_edge_quads(const FlatInput& in, const FacesAround& around, const std::vector<int>& ranges,
                          const Split& split) {
  auto count_of = [&](int f) { return corner_count(in, f); };
  const int range_total = static_cast<int>(ranges.size()) - 1;
  EdgeQuads quads;
  quads.fourth.resize(static_cast<std::size_t>(in.corner_total));
  parallel::fill(quads.reached_from, in.face_count, INT_MAX);
  quads.quads.assign(static_cast<std::size_t>(range_total) + 1, 0);
  quads.open_edges.assign(static_cast<std::size_t>(range_total) + 1, 0);
  quads.splits.assign(static_cast<std::size_t>(range_total) + 1, 0);
  if constexpr (splits_quads<Split>) quads.split.resize(static_cast<std::size_t>(in.corner_total));
  // made[c]: the quad of the edge at corner c was made by the lower face
  // across, so that the second walk of an edge of a closed mesh mostly costs
  // one look-up. Only a shortcut: an edge whose mark a thread does not see yet
  // comes to the same answer through made_before.
  sqrt2::array<char> made;
  parallel::fill(made, in.corner_total, char(0));

  parallel::for_pieces(range_total, [&](int r) {
    int range_quads = 0, range_open_edges = 0, range_splits = 0;
    for (int i = ranges[r]; i < ranges[r + 1]; ++i) {
      const int n = corner_count(in, i);
      const int* face = corners_of(in, i);
      const int first = in.face_offsets[i];
      for (int j = 0; j < n; ++j) {
        int& fourth = quads.fourth[static_cast<std::size_t>(first + j)];
        fourth = no_quad;
        if constexpr (splits_quads<Split>) quads.split[static_cast<std::size_t>(first + j)] = no_quad_made;
        const int v1 = face[j];
        const int v2 = face[j + 1 < n ? j + 1 : 0];
        if (v1 == v2 || __atomic_load_n(&made[static_cast<std::size_t>(first + j)], __ATOMIC_RELAXED)) continue;
        const Across across = faces_around::face_across(around, i, v1, v2);
        if (across.face < 0) {
          fourth = open_edge;
          if constexpr (splits_quads<Split>) quads.split[static_cast<std::size_t>(first + j)] = open_quad;
          ++range_quads, ++range_open_edges;
          continue;
        }
        if (across.face > i) lower_to(quads.reached_from[across.face], first + j);
        if (faces_around::made_before(around, count_of, i, j, v1, v2, across)) continue;
        fourth = across.face;
        ++range_quads;
        if constexpr (splits_quads<Split>) {
          // a split quad is two, and its edge's middle one vertex more
          const float s = split_sharpness(split, i, across.face, v1, v2);
          const bool sharp = s > 0.0f;
          quads.split[static_cast<std::size_t>(first + j)] =
              !sharp ? smooth_quad : s == std::numeric_limits<float>::infinity() ? infinite_split : marked_split;
          range_quads += sharp, range_splits += sharp;
        }
        // The face across meets this edge again later; its quad is this one.
        if (across.face > i && !around.degenerate[across.face]) {
          const int position = faces_around::walk_position(around, count_of, across.face, v1, v2, across.corner_v1,
                                                           across.corner_v2);
          if (position >= 0)
            __atomic_store_n(&made[static_cast<std::size_t>(in.face_offsets[across.face] + position)], 1,
                             __ATOMIC_RELAXED);
        }
      }
    }
    quads.quads[r + 1] = range_quads;
    quads.open_edges[r + 1] = range_open_edges;
    quads.splits[r + 1] = range_splits;
  });
  for (int r = 0; r < range_total; ++r) {
    quads.quads[r + 1] += quads.quads[r];
    quads.open_edges[r + 1] += quads.open_edges[r];
    quads.splits[r + 1] += quads.splits[r];
  }
  return quads;
}

// first_corner[c]: the corner c is its vertex's first corner in its lowest face.
sqrt2::array<char> first_corners(const FlatInput& in, const FacesAround& around) {
  sqrt2::array<char> first_corner;
  parallel::fill(first_corner, in.corner_total, char(0));
  parallel::for_ranges(in.vertex_count, [&](long long first, long long last) {
    for (long long v = first; v < last; ++v) {
      if (around.begin[v] == around.begin[v + 1]) continue;
      const faces_around::Incidence lowest = around.incidence[static_cast<std::size_t>(around.begin[v])];
      first_corner[static_cast<std::size_t>(in.face_offsets[lowest.face] + lowest.corner)] = 1;
    }
  });
  return first_corner;
}

// Calls, for each need of face i that is a first need, in the walk's order:
// middle(f) for the middle of face f, vertex(v) for old vertex v, open(v1,
// v2) for the middle of an open edge. The lowest edge that reaches a face
// always makes its quad (a walk of it that does not, in a face with a
// repeated corner, comes after one that does), so its fourth corner tells.
template <class Middle, class Vertex, class OpenEdge>
void first_needs_of_face(const FlatInput& in, const EdgeQuads& quads, const sqrt2::array<char>& first_corner, int i,
                         const Middle& middle, const Vertex& vertex, const OpenEdge& open) {
  if (quads.reached_from[i] == INT_MAX) middle(i);
  const int n = corner_count(in, i);
  const int* face = corners_of(in, i);
  const int first = in.face_offsets[i];
  if (n > 0 && first_corner[first]) vertex(face[0]);
  for (int j = 0; j < n; ++j) {
    if (j + 1 < n && first_corner[first + j + 1]) vertex(face[j + 1]);
    const int fourth = quads.fourth[first + j];
    if (fourth == open_edge)
      open(face[j], face[j + 1 < n ? j + 1 : 0]);
    else if (fourth > i && quads.reached_from[fourth] == first + j)
      middle(fourth);
  }
}

// With `origins`, where each vertex comes from, sized for the split edges'
// middles too (make_quads).
template <class Origins>
Numbering number_new_vertices(const FlatInput& in, const EdgeQuads& quads, const sqrt2::array<char>& first_corner,
                              const std::vector<int>& ranges, Origins* origins) {
  const int range_total = static_cast<int>(ranges.size()) - 1;
  std::vector<int> range_start(static_cast<std::size_t>(range_total) + 1, 0);
  parallel::for_pieces(range_total, [&](int r) {
    int needs = 0;
    auto count = [&](int) { ++needs; };
    for (int i = ranges[r]; i < ranges[r + 1]; ++i)
      first_needs_of_face(in, quads, first_corner, i, count, count, [&](int, int) { ++needs; });
    range_start[r + 1] = needs;
  });
  for (int r = 0; r < range_total; ++r) range_start[r + 1] += range_start[r];

  Numbering numbering;
  numbering.middle_vertex_for_face.resize(static_cast<std::size_t>(in.face_count));
  parallel::fill(numbering.new_vertices_to_old, in.vertex_count, -1);
  numbering.edge_vertices.resize(static_cast<std::size_t>(quads.open_edges[range_total]));
  numbering.new_vertex_count = range_start[range_total];
  if constexpr (lists_origins<Origins>)
    origins->resize(static_cast<std::size_t>(range_start[range_total]) + quads.splits[range_total]);
  // every new vertex gets its origin where it gets its index: written once, in order
  auto origin = [&](int n, sqrt2::Origin::Kind kind, int index, int other) {
    if constexpr (lists_origins<Origins>) (*origins)[static_cast<std::size_t>(n)] = {kind, index, other};
  };
  parallel::for_pieces(range_total, [&](int r) {
    int next = range_start[r];
    EdgeVertex* edge_vertex = numbering.edge_vertices.data() + quads.open_edges[r];
    for (int i = ranges[r]; i < ranges[r + 1]; ++i)
      first_needs_of_face(
          in, quads, first_corner, i,
          [&](int f) {
            origin(next, sqrt2::Origin::face_middle, f, -1);
            numbering.middle_vertex_for_face[f] = next++;
          },
          [&](int v) {
            origin(next, sqrt2::Origin::moved_vertex, v, -1);
            numbering.new_vertices_to_old[v] = next++;
          },
          [&](int v1, int v2) {
            origin(next, sqrt2::Origin::edge_middle, v1, v2);
            *edge_vertex++ = {next++, v1, v2};
          });
  });
  return numbering;
}

// The quads in the order they are made, four corners each: moved v1, the
// face's middle, moved v2, the fourth corner. A split quad is written as its
// two halves, (moved v1, face's middle, moved v2, m) and (moved v2, fourth
// corner, moved v1, m), m its edge's middle: numbered after the plain step's
// vertices, the splits of the ranges before first.
template <class Split>
void make_quads(const FlatInput& in, const EdgeQuads& quads, Numbering& numbering, const std::vector<int>& ranges,
                const Split& split, sqrt2::array<int>& corners, sqrt2::array<SplitQuad>* split_quads,
                sqrt2::array<int>* open_quads) {
  const int range_total = static_cast<int>(ranges.size()) - 1;
  corners.resize(4 * static_cast<std::size_t>(quads.quads[range_total]));
  const int plain_count = numbering.new_vertex_count;
  if constexpr (splits_quads<Split>) {
    numbering.split_vertices.resize(static_cast<std::size_t>(quads.splits[range_total]));
    split_quads->resize(numbering.split_vertices.size());
    open_quads->resize(numbering.edge_vertices.size());
  }
  parallel::for_pieces(range_total, [&](int r) {
    int* quad = corners.data() + 4 * static_cast<std::size_t>(quads.quads[r]);
    const EdgeVertex* edge_vertex = numbering.edge_vertices.data() + quads.open_edges[r];
    const int first_split = quads.splits[r];
    int split_count = 0;
    for (int i = ranges[r]; i < ranges[r + 1]; ++i) {
      const int n = corner_count(in, i);
      const int* face = corners_of(in, i);
      for (int j = 0; j < n; ++j) {
        const int fourth = quads.fourth[in.face_offsets[i] + j];
        if (fourth == no_quad) continue;
        const int v1 = face[j], v2 = face[j + 1 < n ? j + 1 : 0];
        quad[0] = numbering.new_vertices_to_old[v1];
        quad[1] = numbering.middle_vertex_for_face[i];
        quad[2] = numbering.new_vertices_to_old[v2];
        if constexpr (splits_quads<Split>)
          if (fourth == open_edge)
            (*open_quads)[static_cast<std::size_t>(edge_vertex - numbering.edge_vertices.data())] =
                static_cast<int>((quad - corners.data()) / 4);
        quad[3] = fourth == open_edge ? (edge_vertex++)->index : numbering.middle_vertex_for_face[fourth];
        if constexpr (splits_quads<Split>) {
          const char made = quads.split[static_cast<std::size_t>(in.face_offsets[i] + j)];
          if (made >= marked_split) {
            const int k = first_split + split_count++;
            const int m = plain_count + k;
            const int across_middle = quad[3];
            quad[3] = m;
            quad[4] = quad[2], quad[5] = across_middle, quad[6] = quad[0], quad[7] = m;
            const float s = made == infinite_split ? std::numeric_limits<float>::infinity()
                                                   : sharpness_between(*split.marks, v1, v2);
            (*split_quads)[k] = {static_cast<int>((quad - corners.data()) / 4), s, v1, v2};
            numbering.split_vertices[k] = {m, v1, v2};
            quad += 4;
          }
        }
        quad += 4;
      }
    }
  });
  numbering.new_vertex_count += quads.splits[range_total];
}

// The numbering of the new vertices and the quads, whose corners go to
// `corners`. The faces of each old vertex are listed again from the faces
// (faces_around.h): ascending, each face once, as faces_for_vertex holds them
// but for repeats; the face across an edge is the lowest face other than the
// current one that names both ends.
template <class Split, class Origins>
Numbering number_and_make_quads(const FlatInput& in, const Split& split, sqrt2::array<int>& corners,
                                QuadsMade* made, Origins* origins) {
  FacesAround around = faces_around::faces_around_vertices(
      in.vertex_count, in.face_count, [&](int f) { return corner_count(in, f); },
      [&](int f) { return corners_of(in, f); });
  const std::vector<int> ranges = face_ranges(in);
  EdgeQuads quads = find_edge_quads(in, around, ranges, split);
  const sqrt2::array<char> first_corner = first_corners(in, around);
  Numbering numbering = number_new_vertices(in, quads, first_corner, ranges, origins);
  make_quads(in, quads, numbering, ranges, split, corners, made ? &made->split_quads : nullptr,
             made ? &made->open_quads : nullptr);
  if (made) made->corner_quads.swap(quads.split);
  // the faces around each vertex are its corners when no face names a vertex twice
  if (made && around.begin[in.vertex_count] == in.corner_total) made->corner_offsets.swap(around.begin);
  if constexpr (lists_origins<Origins>) {
    const sqrt2::array<EdgeVertex>& middles = numbering.split_vertices;
    parallel::for_ranges(static_cast<long long>(middles.size()), [&](long long first, long long last) {
      for (long long k = first; k < last; ++k)
        (*origins)[static_cast<std::size_t>(middles[k].index)] = {sqrt2::Origin::edge_middle, middles[k].v1,
                                                                  middles[k].v2};
    });
  }
  return numbering;
}

// Positions of the result, which depend on the input alone: middle vertices
// face by face, moved old vertices in ascending old index (a walk of the
// neighbour lists in key order), middles of open edges in the order they are
// made, then those of split edges. `Lists` are the record's neighbour maps or
// the grouped lists.
template <class Lists>
void place_vertices(const FlatInput& in, const Lists& direct, const Lists& non_direct, const Numbering& numbering,
                    float alpha, float beta, sqrt2::array<float>& positions) {
  const int old_vertex_count = in.vertex_count;
  positions.resize(3 * static_cast<std::size_t>(numbering.new_vertex_count));  // every one is placed below
  float* new_vertices = positions.data();
  auto neighbour_position = [&](int index) {
    return index >= 0 && index < old_vertex_count ? position_of(in, index) : origin;
  };

  parallel::for_ranges(in.face_count, [&](long long first, long long last) {
    for (int i = static_cast<int>(first); i < last; ++i) {
      const int* face = corners_of(in, i);
      mean_of_corners(
          corner_count(in, i), [&](int k) { return position_of(in, face[k]); },
          new_vertices + 3 * std::size_t(numbering.middle_vertex_for_face[i]));
    }
  });

  parallel::for_ranges(old_vertex_count, [&](long long first, long long last) {
    auto direct_walk = walk_from(direct, static_cast<int>(first));
    auto non_direct_walk = walk_from(non_direct, static_cast<int>(first));
    for (int v = static_cast<int>(first); v < last; ++v) {
      const int new_index = numbering.new_vertices_to_old[v];
      if (new_index < 0) continue;
      const Span neighbours = next_list(direct_walk, v);
      const Span non_neighbours = next_list(non_direct_walk, v);
      moved_position(alpha, beta, position_of(in, v), neighbours.first, neighbours.size, non_neighbours.first,
                     non_neighbours.size, neighbour_position, new_vertices + 3 * std::size_t(new_index));
    }
  });

  auto edge_middles = [&](const EdgeVertex* edges, std::size_t count) {
    parallel::for_ranges(static_cast<long long>(count), [&](long long first, long long last) {
      for (long long k = first; k < last; ++k) {
        const EdgeVertex& edge = edges[k];
        const int ends[2] = {edge.v1, edge.v2};
        mean_of_corners(
            2, [&](int e) { return position_of(in, ends[e]); }, new_vertices + 3 * std::size_t(edge.index));
      }
    });
  };
  edge_middles(numbering.edge_vertices.data(), numbering.edge_vertices.size());
  edge_middles(numbering.split_vertices.data(), numbering.split_vertices.size());
}

// The partners of one new vertex `a`, appended to `direct` and `non_direct`,
// each kept at its first meeting: the quads of `a` in ascending order, and in
// each quad (corners 0 .. 3) the sides 0-1, 0-3, 2-1, 2-3 and the diagonals
// 0-2, 1-3, so that corners 0 and 2 first meet 1 then 3, and corners 1 and 3
// first meet 0 then 2. A moved vertex is always corner 0 or 2 and every other
// new vertex corner 1 or 3, so the two lists never share a partner.
inline void append_partners(int a, const int* quads, const GroupedLists& faces_for_vertex, RangeList& direct,
                     RangeList& non_direct, SeenPartners& seen) {
  const int* q = faces_for_vertex.values.data() + faces_for_vertex.offsets[a];
  const int* last = faces_for_vertex.values.data() + faces_for_vertex.offsets[a + 1];
  // two meetings per quad in the direct list: short lists are kept by the
  // table as they are met, long ones made whole and then kept
  const bool short_lists = 2 * (last - q) <= SeenPartners::most;
  for (; q != last; ++q) {
    const int* quad = quads + 4 * std::size_t(*q);
    const int role = quad[0] == a ? 0 : quad[1] == a ? 1 : quad[2] == a ? 2 : 3;
    const int side_1 = quad[role % 2 == 0 ? 1 : 0], side_2 = quad[role % 2 == 0 ? 3 : 2];
    const int diagonal = quad[(role + 2) % 4];
    meet(direct, seen, short_lists, a, 0, side_1);
    meet(direct, seen, short_lists, a, 0, side_2);
    meet(non_direct, seen, short_lists, a, 1, diagonal);
  }
  if (!short_lists) {
    keep_first_meetings(direct);
    keep_first_meetings(non_direct);
  }
}

// Adjacency of the result from its quads: the quads of each new vertex are
// its faces_for_vertex list (ascending: quads are numbered in order), and its
// neighbour lists are made from them, each vertex's on its own, so that a
// list is the order in which the vertex's quads first name each partner.
// False when the lists cannot be made.
bool link_result(const sqrt2::Mesh& result, int new_vertex_count, NeighbourLists& lists) {
  const sqrt2::array<int>& corners = result.corners;
  GroupedLists& faces_for_vertex = lists.faces_for_vertex;
  group_by_key<int>(
      new_vertex_count, static_cast<long long>(corners.size() / 4),
      [&](long long first, long long last, const auto& put) {
        for (long long q = first; q < last; ++q)
          for (int k = 0; k < 4; ++k) put(corners[4 * q + k], static_cast<int>(q));
      },
      faces_for_vertex.offsets, faces_for_vertex.values);
  // on a closed mesh each list has one entry per quad of its vertex
  auto expected = [&](int first, int last) {
    const long long entries = entries_of_keys(faces_for_vertex.offsets, first, last);
    return ListSizes{entries, entries};
  };
  auto slack = [&](int first, int last) { return slack_for_lists(faces_for_vertex.offsets, first, last); };
  return make_lists_by_key(
      new_vertex_count, expected, slack,
      [&](int a, RangeList& direct, RangeList& non_direct, SeenPartners& seen) {
        append_partners(a, corners.data(), faces_for_vertex, direct, non_direct, seen);
      },
      lists.direct_neighbours, lists.non_direct_neighbours);
}

// The face offsets of `result`, whose faces are all quads.
void offsets_of_quads(sqrt2::Mesh& result) {
  const std::size_t quad_count = result.corners.size() / 4;
  result.face_offsets.resize(quad_count + 1);
  parallel::for_ranges(static_cast<long long>(quad_count) + 1, [&](long long first, long long last) {
    for (long long q = first; q < last; ++q) result.face_offsets[q] = static_cast<int>(4 * q);
  });
}

// The whole step on checked input, with `direct` and `non_direct` its
// neighbour lists; `input_read` is called once nothing reads the input any
// more. The result's lists go into `next_lists` when given. Nullopt when they
// cannot be made. The origins go into `origins` unless it is NoOrigins; with
// an EdgeSplit the quads it marks are split. `made`, when given, gets what
// the step with features reads besides the result.
template <class Lists, class InputRead, class Origins = NoOrigins, class Split = NoSplit>
std::optional<sqrt2::Mesh> refine_checked(const FlatInput& in, const Lists& direct, const Lists& non_direct,
                                          float alpha, float beta, NeighbourLists* next_lists,
                                          const InputRead& input_read, Origins* origins = nullptr,
                                          const Split& split = Split(),
                                          QuadsMade* made = nullptr) {
  sqrt2::Mesh result;
  Numbering numbering = number_and_make_quads(in, split, result.corners, made, origins);
  place_vertices(in, direct, non_direct, numbering, alpha, beta, result.positions);
  const int new_vertex_count = numbering.new_vertex_count;
  if (made) {
    made->moved.swap(numbering.new_vertices_to_old);
    made->open_edges.swap(numbering.edge_vertices);
  }
  numbering = Numbering();
  input_read();

  if (result.corners.size() / 4 > static_cast<std::size_t>(INT_MAX / 4)) return std::nullopt;  // split quads too many
  offsets_of_quads(result);
  if (next_lists && !link_result(result, new_vertex_count, *next_lists)) return std::nullopt;
  return result;
}

}  // namespace

std::optional<sqrt2::Mesh> refine_record(const std::vector<std::vector<float>>& vertices,
                                         const std::vector<std::vector<int>>& faces,
                                         const std::map<int, std::vector<int>>& direct,
                                         const std::map<int, std::vector<int>>& non_direct, float alpha, float beta,
                                         NeighbourLists& next_lists) {
  RecordCopy copy;
  FlatInput in;
  if (!flat_input_from_record(vertices, faces, copy, in)) return std::nullopt;
  return refine_checked(in, direct, non_direct, alpha, beta, &next_lists, [&] { copy = RecordCopy(); });
}

std::optional<sqrt2::Mesh> refine(const sqrt2::MeshView& mesh, const NeighbourLists& lists, float alpha, float beta,
                                  NeighbourLists* next_lists, std::vector<sqrt2::Origin>* origins) {
  FlatInput in;
  if (!flat_input_from_arrays(mesh, lists.direct_neighbours, lists.non_direct_neighbours, in)) return std::nullopt;
  if (!origins)
    return refine_checked(in, lists.direct_neighbours, lists.non_direct_neighbours, alpha, beta, next_lists, [] {});
  return refine_checked(in, lists.direct_neighbours, lists.non_direct_neighbours, alpha, beta, next_lists, [] {},
                        origins);
}

std::optional<sqrt2::Mesh> refine_split(const sqrt2::MeshView& mesh, const NeighbourLists& lists, float alpha,
                                        float beta, const EdgeSplit* split, NeighbourLists* next_lists,
                                        std::vector<sqrt2::Origin>* origins, QuadsMade& made) {
  FlatInput in;
  if (!flat_input_from_arrays(mesh, lists.direct_neighbours, lists.non_direct_neighbours, in)) return std::nullopt;
  const GroupedLists& direct = lists.direct_neighbours;
  const GroupedLists& non_direct = lists.non_direct_neighbours;
  // each pair of kinds compiled apart, so that none pays for what it is not asked
  auto step = [&](auto* kept_origins, const auto& splitting) {
    return refine_checked(in, direct, non_direct, alpha, beta, next_lists, [] {}, kept_origins, splitting, &made);
  };
  NoOrigins* none = nullptr;
  if (split) return origins ? step(origins, *split) : step(none, *split);
  return origins ? step(origins, NoSplit()) : step(none, NoSplit());
}

std::optional<sqrt2::Mesh> refine(sqrt2::Mesh&& mesh, NeighbourLists&& lists, float alpha, float beta,
                                  NeighbourLists* next_lists) {
  FlatInput in;
  if (!flat_input_from_arrays(view_of(mesh), lists.direct_neighbours, lists.non_direct_neighbours, in))
    return std::nullopt;
  return refine_checked(in, lists.direct_neighbours, lists.non_direct_neighbours, alpha, beta, next_lists, [&] {
    mesh = sqrt2::Mesh();
    lists = NeighbourLists();
  });
}
