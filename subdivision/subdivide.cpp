#include "subdivision/subdivide.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <tuple>
#include <utility>

#include "subdivision/vertex_rules.h"

// How the step stays linear while giving exactly what the plain algorithm
// gives (faces in order, edges in face order, working maps, a duplicate test
// over the faces of t1, pairwise linking with a search in the lists):
//
// - The working maps are dense arrays indexed by old face and old vertex.
// - The faces of each old vertex are listed again from `faces`: ascending,
//   each face once, which is what `faces_for_vertex` holds but for repeats.
// - The face across an edge is the lowest face other than the current one
//   that names both ends. Both ends' face lists are ascending, so it is found
//   by intersecting them (binary search from the shorter list) instead of
//   walking one list with a search in the other.
// - A candidate quad already exists exactly when an earlier candidate had the
//   same ends and the same two faces. Such a candidate can only have come from
//   the current face (an edge it walks twice: faces with a repeated corner) or
//   from the face across, when that face is lower, walks the same edge, and
//   finds the current face as its own face across. Each is a constant-time
//   test on the corner positions.
// - Linking appends each new pair to both lists at the first meeting, so a
//   vertex's list is the order in which its own links first name each partner.
//   Each list is therefore built on its own from the vertex's quads, in quad
//   order, once at the end, and moved into the map in ascending key order.
// - Positions depend on nothing but the input, so they are computed after the
//   numbering: middle vertices face by face, moved vertices in ascending old
//   index, edge vertices in creation order.

namespace {

// A face of an old vertex, and the first (0-based) corner of it that the vertex is.
struct Incidence {
  int face;
  int corner;
};

// An edge of a face as an unordered pair, and the position of the edge in it.
struct EdgeKey {
  int low;
  int high;
  int position;
};

bool operator<(const EdgeKey& a, const EdgeKey& b) {
  return std::tie(a.low, a.high, a.position) < std::tie(b.low, b.high, b.position);
}

// New vertex at the middle of an edge without face across, and that edge's old ends.
struct EdgeVertex {
  int index;
  int v1;
  int v2;
};

// What the search for the face across an edge found.
struct Across {
  int face = -1;        // lowest face other than the current one naming both ends, or -1
  int next_face = -1;   // when face < current: the next face naming both ends
  int corner_v1 = 0;    // first corner of `face` that is v1
  int corner_v2 = 0;    // first corner of `face` that is v2
};

// Every face is its count followed by at least that many corners, each a vertex.
// The sizes of the result must fit an int.
bool can_refine(const std::vector<std::vector<float>>& vertices,
                const std::vector<std::vector<int>>& faces, long long& corner_count) {
  const long long vertex_count = static_cast<long long>(vertices.size());
  corner_count = 0;
  for (const std::vector<int>& face : faces) {
    if (face.empty() || face[0] < 0 || static_cast<std::size_t>(face[0]) >= face.size()) return false;
    for (int k = 1; k <= face[0]; ++k)
      if (face[k] < 0 || face[k] >= vertex_count) return false;
    corner_count += face[0];
  }
  return vertex_count + static_cast<long long>(faces.size()) + 4 * corner_count <= INT_MAX;
}

// The refined mesh; the working structures are gone when it returns.
Model refined_mesh(const std::vector<std::vector<float>>& vertices, const std::vector<std::vector<int>>& faces,
                   const std::map<int, std::vector<int>>& faces_for_vertex,
                   const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                   const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex, float alpha, float beta,
                   long long corner_count) {
  Model result;
  const int old_vertex_count = static_cast<int>(vertices.size());
  const int old_face_count = static_cast<int>(faces.size());

  // Faces of each old vertex, ascending, each face once with the vertex's first
  // corner in it; faces that name a corner twice, or have fewer than three, are
  // marked degenerate.
  std::vector<int> incidence_begin(static_cast<std::size_t>(old_vertex_count) + 1, 0);
  std::vector<char> degenerate(static_cast<std::size_t>(old_face_count), 0);
  bool any_degenerate = false;
  {
    std::vector<int> last_face(static_cast<std::size_t>(old_vertex_count), -1);
    for (int i = 0; i < old_face_count; ++i) {
      const std::vector<int>& face = faces[i];
      if (face[0] < 3) degenerate[i] = 1;
      for (int k = 1; k <= face[0]; ++k) {
        if (last_face[face[k]] == i) {
          degenerate[i] = 1;
        } else {
          last_face[face[k]] = i;
          ++incidence_begin[face[k] + 1];
        }
      }
      any_degenerate = any_degenerate || degenerate[i];
    }
  }
  for (int v = 0; v < old_vertex_count; ++v) incidence_begin[v + 1] += incidence_begin[v];
  std::vector<Incidence> incidence(static_cast<std::size_t>(incidence_begin[old_vertex_count]));
  {
    std::vector<int> cursor(incidence_begin.begin(), incidence_begin.end() - 1);
    for (int i = 0; i < old_face_count; ++i) {
      const std::vector<int>& face = faces[i];
      for (int k = 1; k <= face[0]; ++k) {
        const int v = face[k];
        if (cursor[v] > incidence_begin[v] && incidence[cursor[v] - 1].face == i) continue;
        incidence[cursor[v]++] = {i, k - 1};
      }
    }
  }

  // Edges of the degenerate faces as sorted unordered pairs, for the tests
  // "does this face walk the edge" and "did it walk it before".
  std::vector<int> key_begin;
  std::vector<EdgeKey> edge_keys;
  if (any_degenerate) {
    key_begin.assign(static_cast<std::size_t>(old_face_count) + 1, 0);
    for (int i = 0; i < old_face_count; ++i) {
      key_begin[i] = static_cast<int>(edge_keys.size());
      if (!degenerate[i]) continue;
      const std::vector<int>& face = faces[i];
      const int n = face[0];
      for (int j = 0; j < n; ++j) {
        const int a = face[1 + j], b = face[1 + (j + 1) % n];
        edge_keys.push_back({std::min(a, b), std::max(a, b), j});
      }
      std::sort(edge_keys.begin() + key_begin[i], edge_keys.end());
    }
    key_begin[old_face_count] = static_cast<int>(edge_keys.size());
  }
  // First position at which degenerate face f walks the edge {a, b}, or -1.
  auto first_walk = [&](int f, int a, int b) {
    const EdgeKey key{std::min(a, b), std::max(a, b), -1};
    auto first = edge_keys.begin() + key_begin[f], last = edge_keys.begin() + key_begin[f + 1];
    auto found = std::lower_bound(first, last, key);
    return found != last && found->low == key.low && found->high == key.high ? found->position : -1;
  };

  // The face across edge v1-v2 of face i: intersect the two ascending face lists.
  auto face_across = [&](int i, int v1, int v2) {
    Across across;
    const Incidence* a_first = incidence.data() + incidence_begin[v1];
    const Incidence* a_last = incidence.data() + incidence_begin[v1 + 1];
    const Incidence* b_first = incidence.data() + incidence_begin[v2];
    const Incidence* b_last = incidence.data() + incidence_begin[v2 + 1];
    const bool a_shorter = a_last - a_first <= b_last - b_first;
    const Incidence* s = a_shorter ? a_first : b_first;
    const Incidence* s_last = a_shorter ? a_last : b_last;
    const Incidence* l = a_shorter ? b_first : a_first;
    const Incidence* l_last = a_shorter ? b_last : a_last;
    auto by_face = [](const Incidence& x, int face) { return x.face < face; };
    for (; s != s_last; ++s) {
      if (across.face >= 0 && s->face >= i) break;
      if (s->face == i) continue;
      l = std::lower_bound(l, l_last, s->face, by_face);
      if (l == l_last) break;
      if (l->face != s->face) continue;
      if (across.face < 0) {
        across.face = s->face;
        across.corner_v1 = a_shorter ? s->corner : l->corner;
        across.corner_v2 = a_shorter ? l->corner : s->corner;
        if (across.face > i) break;
      } else {
        across.next_face = s->face;
        break;
      }
    }
    // Face i names both ends too: it is the next one unless a face between was found.
    if (across.face >= 0 && across.face < i && across.next_face < 0) across.next_face = i;
    return across;
  };

  // Does face f walk the edge {v1, v2}, given the first corners of both in it?
  auto walks_edge = [&](int f, int v1, int v2, int corner_v1, int corner_v2) {
    if (degenerate[f]) return first_walk(f, v1, v2) >= 0;
    const int n = faces[f][0];
    return (corner_v1 + 1) % n == corner_v2 || (corner_v2 + 1) % n == corner_v1;
  };

  // Numbering and quads: faces in order, edges in face order; each new vertex
  // gets the next index when it is first needed.
  std::vector<int> middle_vertex_for_face(static_cast<std::size_t>(old_face_count), -1);
  std::vector<int> new_vertices_to_old(static_cast<std::size_t>(old_vertex_count), -1);
  std::vector<EdgeVertex> edge_vertices;
  std::vector<std::array<int, 4>> quads;
  quads.reserve(static_cast<std::size_t>(corner_count / 2 + 1));
  int new_vertex_count = 0;
  for (int i = 0; i < old_face_count; ++i) {
    const std::vector<int>& current_face = faces[i];
    const int n = current_face[0];
    if (middle_vertex_for_face[i] < 0) middle_vertex_for_face[i] = new_vertex_count++;
    for (int j = 0; j < n; ++j) {
      const int v1_ind = current_face[1 + j];
      const int v2_ind = current_face[1 + (j + 1) % n];
      if (new_vertices_to_old[v1_ind] < 0) new_vertices_to_old[v1_ind] = new_vertex_count++;
      if (new_vertices_to_old[v2_ind] < 0) new_vertices_to_old[v2_ind] = new_vertex_count++;
      if (v1_ind == v2_ind) continue;
      const int t1 = new_vertices_to_old[v1_ind];
      const int t2 = middle_vertex_for_face[i];
      const int t3 = new_vertices_to_old[v2_ind];

      const Across across = face_across(i, v1_ind, v2_ind);
      if (across.face < 0) {
        // Open edge: a new vertex at its middle stands in for the face across.
        const int t4 = new_vertex_count++;
        edge_vertices.push_back({t4, v1_ind, v2_ind});
        quads.push_back({t1, t2, t3, t4});
        continue;
      }
      const int other_common_face_ind = across.face;
      if (middle_vertex_for_face[other_common_face_ind] < 0)
        middle_vertex_for_face[other_common_face_ind] = new_vertex_count++;
      const int t4 = middle_vertex_for_face[other_common_face_ind];

      // Duplicate test: made already by this face at an earlier walk of the
      // edge, or by the lower face across when this face is its face across.
      bool exists = degenerate[i] && first_walk(i, v1_ind, v2_ind) < j;
      if (!exists && other_common_face_ind < i && across.next_face == i)
        exists = walks_edge(other_common_face_ind, v1_ind, v2_ind, across.corner_v1, across.corner_v2);
      if (!exists) quads.push_back({t1, t2, t3, t4});
    }
  }

  // Positions: middle vertices, moved old vertices, middles of open edges.
  std::vector<std::vector<float>>& new_vertices = result.vertices;
  new_vertices.resize(static_cast<std::size_t>(new_vertex_count));
  for (int i = 0; i < old_face_count; ++i)
    new_vertices[middle_vertex_for_face[i]] = middle_vertex_of_face(vertices, faces[i], faces[i][0]);
  for (int v = 0; v < old_vertex_count; ++v) {
    if (new_vertices_to_old[v] < 0) continue;
    new_vertices[new_vertices_to_old[v]] =
        reposition_vertex(alpha, beta, v, vertices, faces, faces_for_vertex,
                          direct_neighbours_for_vertex, non_direct_neighbours_for_vertex);
  }
  for (const EdgeVertex& edge : edge_vertices)
    new_vertices[edge.index] = middle_vertex_of_face(vertices, {2, edge.v1, edge.v2}, 2);

  // Face records of the result.
  std::vector<std::vector<int>>& new_faces = result.faces;
  new_faces.reserve(quads.size());
  for (const std::array<int, 4>& q : quads) new_faces.push_back({4, q[0], q[1], q[2], q[3]});

  // Adjacency of the result: the quads of each new vertex, ascending.
  const int quad_count = static_cast<int>(quads.size());
  std::vector<int> quads_begin(static_cast<std::size_t>(new_vertex_count) + 1, 0);
  for (const std::array<int, 4>& q : quads)
    for (int corner : q) ++quads_begin[corner + 1];
  for (int v = 0; v < new_vertex_count; ++v) quads_begin[v + 1] += quads_begin[v];
  std::vector<int> quads_of_vertex(static_cast<std::size_t>(quads_begin[new_vertex_count]));
  {
    std::vector<int> cursor(quads_begin.begin(), quads_begin.end() - 1);
    for (int q = 0; q < quad_count; ++q)
      for (int corner : {quads[q][0], quads[q][2], quads[q][1], quads[q][3]})
        quads_of_vertex[cursor[corner]++] = q;
  }

  // Adjacency of the result: neighbour lists in the order of the linking
  // (sides t1-t2, t1-t4, t3-t2, t3-t4; diagonals t1-t3, t2-t4). Within a quad
  // the corners t1, t3 first meet t2 then t4, and t2, t4 first meet t1 then t3.
  {
    std::vector<int> direct_seen(static_cast<std::size_t>(new_vertex_count), -1);
    std::vector<int> non_direct_seen(static_cast<std::size_t>(new_vertex_count), -1);
    std::vector<int> direct, non_direct;
    for (int a = 0; a < new_vertex_count; ++a) {
      const int* first = quads_of_vertex.data() + quads_begin[a];
      const int* last = quads_of_vertex.data() + quads_begin[a + 1];
      if (first == last) continue;
      direct.clear();
      non_direct.clear();
      for (const int* q = first; q != last; ++q) {
        const std::array<int, 4>& quad = quads[*q];
        const int role = quad[0] == a ? 0 : quad[1] == a ? 1 : quad[2] == a ? 2 : 3;
        const int side_1 = quad[role % 2 == 0 ? 1 : 0];
        const int side_2 = quad[role % 2 == 0 ? 3 : 2];
        const int diagonal = quad[(role + 2) % 4];
        for (int b : {side_1, side_2}) {
          if (direct_seen[b] == a) continue;
          direct_seen[b] = a;
          direct.push_back(b);
        }
        if (non_direct_seen[diagonal] != a) {
          non_direct_seen[diagonal] = a;
          non_direct.push_back(diagonal);
        }
      }
      result.faces_for_vertex.emplace_hint(result.faces_for_vertex.end(), a, std::vector<int>(first, last));
      result.direct_neighbours_for_vertex.emplace_hint(result.direct_neighbours_for_vertex.end(), a,
                                                       std::vector<int>(direct.begin(), direct.end()));
      result.non_direct_neighbours_for_vertex.emplace_hint(result.non_direct_neighbours_for_vertex.end(), a,
                                                           std::vector<int>(non_direct.begin(), non_direct.end()));
    }
  }
  return result;
}

}  // namespace

Model subdivide(const std::vector<std::vector<float>>& vertices,
                const std::vector<std::vector<int>>& faces,
                const std::map<int, std::vector<int>>& faces_for_vertex,
                const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex,
                float alpha, float beta) {
  long long corner_count = 0;
  if (!can_refine(vertices, faces, corner_count)) return current_model;
  Model result = refined_mesh(vertices, faces, faces_for_vertex, direct_neighbours_for_vertex,
                              non_direct_neighbours_for_vertex, alpha, beta, corner_count);

  // The arguments may be current_model's own members: nothing reads them from here on.
  current_model.vertices = std::move(result.vertices);
  current_model.faces = std::move(result.faces);
  current_model.faces_for_vertex = std::move(result.faces_for_vertex);
  current_model.direct_neighbours_for_vertex = std::move(result.direct_neighbours_for_vertex);
  current_model.non_direct_neighbours_for_vertex = std::move(result.non_direct_neighbours_for_vertex);
  return current_model;
}
