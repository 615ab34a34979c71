#include "subdivision/subdivide.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <utility>

#include "model/parallel.h"
#include "subdivision/faces_around.h"
#include "subdivision/vertex_rules.h"

// How the step stays linear while giving exactly what the plain algorithm
// gives (faces in order, edges in face order, working maps, a duplicate test
// over the faces of t1, pairwise linking with a search in the lists):
//
// - The work is done on flat arrays, and the record is built from them once
//   (model_from_arrays). Of a record input, the positions and faces are copied
//   flat in one pass (each later pass over them is then a walk of one array,
//   whatever the record's blocks look like in memory) and the two neighbour
//   maps are read in place, walked in key order; so both forms run the same
//   step. Converting the whole record (arrays_from_model) would cost several
//   times the copy and convert a map the step never reads.
// - The working maps are dense arrays indexed by old face and old vertex.
// - The faces of each old vertex are listed again from the faces (see
//   faces_around.h): ascending, each face once, which is what
//   faces_for_vertex holds but for repeats. The face across an edge is the
//   lowest face other than the current one that names both ends.
// - A candidate quad already exists exactly when an earlier candidate had the
//   same ends and the same two faces. Such a candidate can only have come from
//   the current face (an edge it walks twice: faces with a repeated corner) or
//   from the face across, when that face is lower, walks the same edge, and
//   finds the current face as its own face across. When the lower face makes
//   the quad it marks the edge's position in the face across, so the second
//   meeting of an edge of a closed mesh costs one look-up.
// - Linking appends each new pair to both lists at the first meeting, so a
//   vertex's list is the order in which its own links first name each partner.
//   Each list is therefore built on its own from the vertex's quads, in quad
//   order, once at the end, in ascending key order.
// - Positions depend on nothing but the input, so they are computed after the
//   numbering: middle vertices face by face, moved vertices in ascending old
//   index (a walk of the neighbour lists in key order), edge vertices in
//   creation order. The positions and the result's lists are made over
//   independent ranges on several cores (model/parallel.h); every value is
//   computed as on one core, so the bytes do not depend on the thread count.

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

// The record's positions and faces, flat. A vertex of fewer than three
// coordinates reads as the origin, one of more as its first three. Returns false when a face record is empty,
// holds fewer corners than its count or a negative count, or names a corner
// outside the vertices.
struct RecordCopy {
  std::vector<float> positions;
  std::vector<int> face_offsets;
  std::vector<int> corners;
};

bool flat_input(const std::vector<std::vector<float>>& vertices, const std::vector<std::vector<int>>& faces,
                RecordCopy& copy, FlatInput& in) {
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
bool well_formed(const std::vector<int>& offsets, std::size_t values) {
  if (offsets.empty() || offsets[0] != 0 || static_cast<std::size_t>(offsets.back()) != values) return false;
  for (std::size_t k = 1; k < offsets.size(); ++k)
    if (offsets[k] < offsets[k - 1]) return false;
  return true;
}

// The arrays as they are, once they are checked: faces well formed, corners
// naming vertices, neighbour lists absent or well formed.
bool flat_input(const MeshArrays& mesh, FlatInput& in) {
  if (mesh.positions.size() / 3 > static_cast<std::size_t>(INT_MAX) ||
      mesh.face_offsets.size() - 1 > static_cast<std::size_t>(INT_MAX) ||
      !well_formed(mesh.face_offsets, mesh.corners.size()))
    return false;
  for (const GroupedLists* lists : {&mesh.direct_neighbours, &mesh.non_direct_neighbours})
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

// New vertex at the middle of an edge without face across, and that edge's old ends.
struct EdgeVertex {
  int index;
  int v1;
  int v2;
};

// The numbering of the new vertices and the quads, the step's first phase.
struct Numbering {
  std::vector<int> middle_vertex_for_face;  // old face -> new vertex
  std::vector<int> new_vertices_to_old;     // OLD vertex -> new vertex, -1 for an unused one
  std::vector<EdgeVertex> edge_vertices;
  int new_vertex_count = 0;
};

// Faces in order, edges in face order; each new vertex gets the next index
// when it is first needed. The quads' corners go to `corners`, four each.
Numbering number_and_make_quads(const FlatInput& in, std::vector<int>& corners) {
  const int old_vertex_count = in.vertex_count;
  const int old_face_count = in.face_count;
  const long long corner_total = in.corner_total;
  auto count_of = [&](int f) { return corner_count(in, f); };
  const FacesAround around =
      faces_around::faces_around_vertices(old_vertex_count, old_face_count, count_of,
                                          [&](int f) { return corners_of(in, f); });

  // made[start[f] + j]: edge j of non-degenerate face f made its quad from a lower face.
  const int* start = in.face_offsets;
  std::vector<char> made(static_cast<std::size_t>(corner_total), 0);

  Numbering numbering;
  std::vector<int>& middle_vertex_for_face = numbering.middle_vertex_for_face;
  std::vector<int>& new_vertices_to_old = numbering.new_vertices_to_old;
  middle_vertex_for_face.assign(static_cast<std::size_t>(old_face_count), -1);
  new_vertices_to_old.assign(static_cast<std::size_t>(old_vertex_count), -1);
  int& new_vertex_count = numbering.new_vertex_count;
  // A closed mesh makes one quad per two walks of an edge (an open one up to
  // one per walk, and the list grows).
  corners.clear();
  corners.reserve(static_cast<std::size_t>(2 * corner_total + 4));
  auto add_quad = [&](int t1, int t2, int t3, int t4) {
    corners.push_back(t1);
    corners.push_back(t2);
    corners.push_back(t3);
    corners.push_back(t4);
  };

  for (int i = 0; i < old_face_count; ++i) {
    const int n = corner_count(in, i);
    const int* current_face = corners_of(in, i);
    if (middle_vertex_for_face[i] < 0) middle_vertex_for_face[i] = new_vertex_count++;
    for (int j = 0; j < n; ++j) {
      const int v1_ind = current_face[j];
      const int v2_ind = current_face[j + 1 < n ? j + 1 : 0];
      if (new_vertices_to_old[v1_ind] < 0) new_vertices_to_old[v1_ind] = new_vertex_count++;
      if (new_vertices_to_old[v2_ind] < 0) new_vertices_to_old[v2_ind] = new_vertex_count++;
      if (v1_ind == v2_ind || made[start[i] + j]) continue;
      const int t1 = new_vertices_to_old[v1_ind];
      const int t2 = middle_vertex_for_face[i];
      const int t3 = new_vertices_to_old[v2_ind];

      const Across across = faces_around::face_across(around, i, v1_ind, v2_ind);
      if (across.face < 0) {
        // Open edge: a new vertex at its middle stands in for the face across.
        const int t4 = new_vertex_count++;
        numbering.edge_vertices.push_back({t4, v1_ind, v2_ind});
        add_quad(t1, t2, t3, t4);
        continue;
      }
      const int other_common_face_ind = across.face;
      if (middle_vertex_for_face[other_common_face_ind] < 0)
        middle_vertex_for_face[other_common_face_ind] = new_vertex_count++;
      const int t4 = middle_vertex_for_face[other_common_face_ind];

      // Duplicate test: made already by this face at an earlier walk of the
      // edge, or by the lower face across when this face is its face across.
      bool exists = around.degenerate[i] && faces_around::first_walk(around, i, v1_ind, v2_ind) < j;
      if (!exists && other_common_face_ind < i && across.next_is_current)
        exists = faces_around::walk_position(around, count_of, other_common_face_ind, v1_ind, v2_ind,
                                             across.corner_v1, across.corner_v2) >= 0;
      if (exists) continue;
      add_quad(t1, t2, t3, t4);
      // The face across meets this edge again later; its quad is this one.
      if (other_common_face_ind > i && !around.degenerate[other_common_face_ind]) {
        const int position = faces_around::walk_position(around, count_of, other_common_face_ind, v1_ind, v2_ind,
                                                         across.corner_v1, across.corner_v2);
        if (position >= 0) made[start[other_common_face_ind] + position] = 1;
      }
    }
  }
  return numbering;
}

// Positions of the result: middle vertices, moved old vertices, middles of
// open edges. `Lists` are the record's neighbour maps or the grouped lists.
template <class Lists>
void place_vertices(const FlatInput& in, const Lists& direct, const Lists& non_direct, const Numbering& numbering,
                    float alpha, float beta, std::vector<float>& positions) {
  const int old_vertex_count = in.vertex_count;
  positions.assign(3 * static_cast<std::size_t>(numbering.new_vertex_count), 0.0f);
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

  for (const EdgeVertex& edge : numbering.edge_vertices) {
    const int ends[2] = {edge.v1, edge.v2};
    mean_of_corners(
        2, [&](int k) { return position_of(in, ends[k]); }, new_vertices + 3 * std::size_t(edge.index));
  }
}

// The partners of one new vertex `a` in the order of the linking (sides
// t1-t2, t1-t4, t3-t2, t3-t4; diagonals t1-t3, t2-t4): within a quad the
// corners t1, t3 first meet t2 then t4, and t2, t4 first meet t1 then t3; the
// quads of `a` are taken in ascending order. Each partner is kept at its
// first meeting. A moved vertex is always a t1 or t3 and every other new
// vertex a t2 or t4, so the two lists never share a partner.
struct Partners {
  std::vector<int> direct;
  std::vector<int> non_direct;
  std::vector<long long> keys;  // for vertices of many quads
};

// Keeps the first meeting of each value of `list`, in order: a linear search
// for short lists, a sort of (value, position) pairs for long ones.
void keep_first_meetings(std::vector<int>& list, std::vector<long long>& keys) {
  constexpr std::size_t short_list = 32;
  if (list.size() <= short_list) {
    std::size_t kept = 0;
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kept), list[k]) ==
          list.begin() + static_cast<std::ptrdiff_t>(kept))
        list[kept++] = list[k];
    }
    list.resize(kept);
    return;
  }
  keys.clear();
  for (std::size_t k = 0; k < list.size(); ++k)
    keys.push_back(static_cast<long long>(list[k]) << 32 | static_cast<long long>(k));
  std::sort(keys.begin(), keys.end());
  std::size_t kept = 0;
  long long previous = -1;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const long long value = keys[k] >> 32;
    if (value != previous) keys[kept++] = keys[k] & 0xffffffffLL;
    previous = value;
  }
  keys.resize(kept);
  std::sort(keys.begin(), keys.end());
  for (std::size_t k = 0; k < kept; ++k) list[k] = list[static_cast<std::size_t>(keys[k])];
  list.resize(kept);
}

void partners_of(int a, const int* quads, const GroupedLists& faces_for_vertex, Partners& partners) {
  partners.direct.clear();
  partners.non_direct.clear();
  const int* q = faces_for_vertex.values.data() + faces_for_vertex.offsets[a];
  const int* last = faces_for_vertex.values.data() + faces_for_vertex.offsets[a + 1];
  for (; q != last; ++q) {
    const int* quad = quads + 4 * std::size_t(*q);
    const int role = quad[0] == a ? 0 : quad[1] == a ? 1 : quad[2] == a ? 2 : 3;
    partners.direct.push_back(quad[role % 2 == 0 ? 1 : 0]);
    partners.direct.push_back(quad[role % 2 == 0 ? 3 : 2]);
    partners.non_direct.push_back(quad[(role + 2) % 4]);
  }
  keep_first_meetings(partners.direct, partners.keys);
  keep_first_meetings(partners.non_direct, partners.keys);
}

// Adjacency of the result from its quads: the quads of each new vertex are
// its faces_for_vertex list (ascending: quads are numbered in order), and its
// neighbour lists are counted, summed and filled at their final places.
bool link_result(MeshArrays& result, int new_vertex_count) {
  const std::vector<int>& corners = result.corners;
  const std::size_t quad_count = corners.size() / 4;

  // faces of each new vertex: a counting sort of the corners, filled through
  // offsets one slot ahead so that they end up as the starts.
  GroupedLists& faces_for_vertex = result.faces_for_vertex;
  std::vector<int>& offsets = faces_for_vertex.offsets;
  offsets.assign(static_cast<std::size_t>(new_vertex_count) + 2, 0);
  for (int corner : corners) ++offsets[static_cast<std::size_t>(corner) + 2];
  for (std::size_t v = 2; v < offsets.size(); ++v) offsets[v] += offsets[v - 1];
  faces_for_vertex.values.resize(corners.size());
  for (std::size_t q = 0; q < quad_count; ++q)
    for (int k = 0; k < 4; ++k)
      faces_for_vertex.values[static_cast<std::size_t>(offsets[corners[4 * q + k] + 1]++)] = static_cast<int>(q);
  offsets.pop_back();

  // neighbours: the length of every list, their starts, then the lists
  GroupedLists& direct = result.direct_neighbours;
  GroupedLists& non_direct = result.non_direct_neighbours;
  direct.offsets.assign(static_cast<std::size_t>(new_vertex_count) + 1, 0);
  non_direct.offsets.assign(static_cast<std::size_t>(new_vertex_count) + 1, 0);
  parallel::for_ranges(new_vertex_count, [&](long long first, long long last) {
    Partners partners;
    for (int a = static_cast<int>(first); a < last; ++a) {
      partners_of(a, corners.data(), faces_for_vertex, partners);
      direct.offsets[a + 1] = static_cast<int>(partners.direct.size());
      non_direct.offsets[a + 1] = static_cast<int>(partners.non_direct.size());
    }
  });
  long long direct_total = 0, non_direct_total = 0;
  for (int a = 0; a < new_vertex_count; ++a) {
    direct_total += direct.offsets[a + 1];
    non_direct_total += non_direct.offsets[a + 1];
    if (direct_total > INT_MAX) return false;
    direct.offsets[a + 1] = static_cast<int>(direct_total);
    non_direct.offsets[a + 1] = static_cast<int>(non_direct_total);
  }
  direct.values.resize(static_cast<std::size_t>(direct_total));
  non_direct.values.resize(static_cast<std::size_t>(non_direct_total));
  parallel::for_ranges(new_vertex_count, [&](long long first, long long last) {
    Partners partners;
    for (int a = static_cast<int>(first); a < last; ++a) {
      partners_of(a, corners.data(), faces_for_vertex, partners);
      std::copy(partners.direct.begin(), partners.direct.end(), direct.values.begin() + direct.offsets[a]);
      std::copy(partners.non_direct.begin(), partners.non_direct.end(),
                non_direct.values.begin() + non_direct.offsets[a]);
    }
  });
  return true;
}

// The whole step on checked input; `input_read` is called once nothing reads
// the input any more.
template <class Lists, class InputRead>
std::optional<MeshArrays> refined(const FlatInput& in, const Lists& direct, const Lists& non_direct, float alpha,
                                  float beta,
                                  bool with_lists, const InputRead& input_read,
                                  std::vector<VertexOrigin>* origins = nullptr) {
  MeshArrays result;
  Numbering numbering = number_and_make_quads(in, result.corners);
  place_vertices(in, direct, non_direct, numbering, alpha, beta, result.positions);
  const int new_vertex_count = numbering.new_vertex_count;
  if (origins) {
    origins->assign(static_cast<std::size_t>(new_vertex_count), VertexOrigin{});
    for (int f = 0; f < in.face_count; ++f)
      (*origins)[static_cast<std::size_t>(numbering.middle_vertex_for_face[f])] = {VertexOrigin::face_middle, f, -1};
    for (int v = 0; v < in.vertex_count; ++v)
      if (numbering.new_vertices_to_old[v] >= 0)
        (*origins)[static_cast<std::size_t>(numbering.new_vertices_to_old[v])] = {VertexOrigin::moved_vertex, v, -1};
    for (const EdgeVertex& edge : numbering.edge_vertices)
      (*origins)[static_cast<std::size_t>(edge.index)] = {VertexOrigin::edge_middle, edge.v1, edge.v2};
  }
  numbering = Numbering();
  input_read();

  const std::size_t quad_count = result.corners.size() / 4;
  result.face_offsets.resize(quad_count + 1);
  for (std::size_t q = 0; q <= quad_count; ++q) result.face_offsets[q] = static_cast<int>(4 * q);
  if (with_lists) {
    if (!link_result(result, new_vertex_count)) return std::nullopt;
  } else {
    clear_lists(result.faces_for_vertex, new_vertex_count);
    clear_lists(result.direct_neighbours, new_vertex_count);
    clear_lists(result.non_direct_neighbours, new_vertex_count);
  }
  return result;
}

// The step on the record's members.
std::optional<MeshArrays> refined_record(const std::vector<std::vector<float>>& vertices,
                                         const std::vector<std::vector<int>>& faces,
                                         const std::map<int, std::vector<int>>& direct,
                                         const std::map<int, std::vector<int>>& non_direct, float alpha, float beta) {
  RecordCopy copy;
  FlatInput in;
  if (!flat_input(vertices, faces, copy, in)) return std::nullopt;
  return refined(in, direct, non_direct, alpha, beta, true, [&] { copy = RecordCopy(); });
}

}  // namespace

std::optional<MeshArrays> refine_arrays(const MeshArrays& mesh, float alpha, float beta,
                                        std::vector<VertexOrigin>* origins) {
  FlatInput in;
  if (!flat_input(mesh, in)) return std::nullopt;
  return refined(in, mesh.direct_neighbours, mesh.non_direct_neighbours, alpha, beta, true, [] {}, origins);
}

std::optional<MeshArrays> refine_arrays(MeshArrays&& mesh, float alpha, float beta, bool with_lists) {
  FlatInput in;
  if (!flat_input(mesh, in)) return std::nullopt;
  return refined(in, mesh.direct_neighbours, mesh.non_direct_neighbours, alpha, beta,
                 with_lists, [&] { mesh = MeshArrays(); });
}

std::optional<Model> refine(const Model& mesh, float alpha, float beta) {
  std::optional<MeshArrays> result = refined_record(mesh.vertices, mesh.faces, mesh.direct_neighbours_for_vertex,
                                                    mesh.non_direct_neighbours_for_vertex, alpha, beta);
  if (!result) return std::nullopt;
  return model_from_arrays(std::move(*result));
}

const Model& subdivide(const std::vector<std::vector<float>>& vertices,
                       const std::vector<std::vector<int>>& faces,
                       const std::map<int, std::vector<int>>& /*faces_for_vertex*/,
                       const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                       const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex,
                       float alpha, float beta) {
  std::optional<MeshArrays> result =
      refined_record(vertices, faces, direct_neighbours_for_vertex, non_direct_neighbours_for_vertex, alpha, beta);
  // The arguments may be current_model's own members: nothing reads them from here on.
  if (result) current_model = model_from_arrays(std::move(*result));
  return current_model;
}
