#include "model/mesh_arrays.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// One vertex's neighbour list while it is built: the end of `values`, with
// listed[u] == v for every u in the list of vertex v (so a vertex of huge
// valence costs no more per entry than others).
struct ListInProgress {
  std::vector<int>& values;
  std::vector<int> listed;
};

// What linking a and b does to the list of v, one of the two: linking appends
// b to the list of a and then a to the list of b, unless b is in a's list
// already. For a != b, b is in a's list exactly when a is in b's (every pair is
// entered both ways at once), so v's list alone decides; a link of v with
// itself enters v twice.
inline void link_into(ListInProgress& list, int v, int a, int b) {
  const int partner = a == v ? b : a;
  int& listed = list.listed[static_cast<std::size_t>(partner)];
  if (listed == v) return;
  listed = v;
  list.values.push_back(partner);
  if (a == b) list.values.push_back(partner);
}

// Appends `partner` (not v) to the list of v unless it is there.
inline void add_partner(ListInProgress& list, int v, int partner) {
  int& listed = list.listed[static_cast<std::size_t>(partner)];
  if (listed == v) return;
  listed = v;
  list.values.push_back(partner);
}

// The links of vertex v at the corners `positions` (ascending, distinct) of a
// face of n corners: at position q the pair (face[q], face[(q + step) % n]).
inline void link_at(ListInProgress& list, int v, const int* face, int n, int step, const int* positions,
                    std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const int q = positions[i];
    link_into(list, v, face[q], face[q + step < n ? q + step : q + step - n]);
  }
}

void to_map(const GroupedLists& lists, const GroupedLists& faces_for_vertex, std::map<int, std::vector<int>>& map) {
  const int keys = key_count(faces_for_vertex);
  for (int v = 0; v < keys; ++v) {
    if (faces_for_vertex.offsets[v] == faces_for_vertex.offsets[v + 1]) continue;
    const int* first = lists.values.data() + lists.offsets[v];
    const int* last = lists.values.data() + lists.offsets[v + 1];
    map.emplace_hint(map.end(), v, std::vector<int>(first, last));
  }
}

// Lists of the map's keys 0 .. keys - 1, in key order; false when a key lies
// outside 0 .. keys - 1 or a value outside 0 .. values - 1.
bool from_map(const std::map<int, std::vector<int>>& map, int keys, int values, GroupedLists& lists) {
  clear_lists(lists, keys);
  int next_key = 0;
  for (const auto& [key, list] : map) {
    if (key < 0 || key >= keys) return false;
    for (; next_key <= key; ++next_key) lists.offsets[next_key] = static_cast<int>(lists.values.size());
    for (int value : list) {
      if (value < 0 || value >= values) return false;
      lists.values.push_back(value);
    }
  }
  for (; next_key <= keys; ++next_key) lists.offsets[next_key] = static_cast<int>(lists.values.size());
  return true;
}

}  // namespace

void clear_lists(GroupedLists& lists, int keys) {
  lists.offsets.assign(static_cast<std::size_t>(keys) + 1, 0);
  lists.values.clear();
}

void build_vertex_maps(MeshArrays& mesh) {
  const int vertices = vertex_count(mesh);
  const int faces = face_count(mesh);
  const std::size_t corner_count = mesh.corners.size();

  // faces of each vertex: one entry per corner, in face order (counted, summed,
  // filled; the offsets serve as the fill's cursors, one place ahead). Beside
  // each entry, for the neighbour lists, the position of its corner in `corners`.
  GroupedLists& faces_for_vertex = mesh.faces_for_vertex;
  std::vector<int>& offsets = faces_for_vertex.offsets;
  offsets.assign(static_cast<std::size_t>(vertices) + 2, 0);
  for (int corner : mesh.corners) ++offsets[static_cast<std::size_t>(corner) + 2];
  for (std::size_t v = 2; v < offsets.size(); ++v) offsets[v] += offsets[v - 1];
  faces_for_vertex.values.resize(corner_count);
  std::vector<int> corner_position(corner_count);
  for (int f = 0; f < faces; ++f) {
    for (int k = mesh.face_offsets[f]; k < mesh.face_offsets[f + 1]; ++k) {
      const auto slot = static_cast<std::size_t>(offsets[static_cast<std::size_t>(mesh.corners[k]) + 1]++);
      faces_for_vertex.values[slot] = f;
      corner_position[slot] = k;
    }
  }
  offsets.pop_back();

  // neighbours: each vertex's lists made in one go, from the corners of its
  // faces in the order the pairs are met (faces in order, corners in order).
  // Vertex v takes part in the link at corner q of a face when v is the corner
  // at q or the one `step` after it (1 for direct, 2 for non-direct pairs).
  GroupedLists& direct = mesh.direct_neighbours;
  GroupedLists& non_direct = mesh.non_direct_neighbours;
  direct.offsets.assign(static_cast<std::size_t>(vertices) + 1, 0);
  non_direct.offsets.assign(static_cast<std::size_t>(vertices) + 1, 0);
  direct.values.clear();
  non_direct.values.clear();
  // No list gets more than two entries per corner of its vertex.
  direct.values.reserve(2 * corner_count);
  non_direct.values.reserve(2 * corner_count);
  ListInProgress direct_list{direct.values, std::vector<int>(static_cast<std::size_t>(vertices), -1)};
  ListInProgress non_direct_list{non_direct.values, std::vector<int>(static_cast<std::size_t>(vertices), -1)};
  std::vector<int> direct_positions, non_direct_positions;  // for a face that names v more than once
  for (int v = 0; v < vertices; ++v) {
    const int last = offsets[v + 1];
    for (int i = offsets[v]; i < last;) {
      const int f = faces_for_vertex.values[i];
      const int first_corner = mesh.face_offsets[f];
      const int n = mesh.face_offsets[f + 1] - first_corner;
      const int* face = mesh.corners.data() + first_corner;
      int uses = 1;
      while (i + uses < last && faces_for_vertex.values[i + uses] == f) ++uses;
      if (uses == 1) {
        // v once in the face, at k: it meets the corners one and two steps
        // behind it at corners k - 1 and k - 2, those ahead at corner k; a
        // link at corner 0 (or 1) comes before one at the face's last corners.
        const int k = corner_position[i] - first_corner;
        const int behind = face[k == 0 ? n - 1 : k - 1], ahead = face[k == n - 1 ? 0 : k + 1];
        const int two_behind = face[k < 2 ? k - 2 + n : k - 2], two_ahead = face[k + 2 < n ? k + 2 : k + 2 - n];
        add_partner(direct_list, v, k == 0 ? ahead : behind);
        add_partner(direct_list, v, k == 0 ? behind : ahead);
        add_partner(non_direct_list, v, k < 2 ? two_ahead : two_behind);
        add_partner(non_direct_list, v, k < 2 ? two_behind : two_ahead);
      } else {
        direct_positions.clear();
        non_direct_positions.clear();
        for (int u = 0; u < uses; ++u) {
          const int k = corner_position[i + u] - first_corner;
          direct_positions.insert(direct_positions.end(), {(k + n - 1) % n, k});
          non_direct_positions.insert(non_direct_positions.end(), {(k + n - 2) % n, k});
        }
        for (std::vector<int>* positions : {&direct_positions, &non_direct_positions}) {
          std::sort(positions->begin(), positions->end());
          positions->erase(std::unique(positions->begin(), positions->end()), positions->end());
        }
        link_at(direct_list, v, face, n, 1, direct_positions.data(), direct_positions.size());
        link_at(non_direct_list, v, face, n, 2, non_direct_positions.data(), non_direct_positions.size());
      }
      i += uses;
    }
    direct.offsets[v + 1] = static_cast<int>(direct.values.size());
    non_direct.offsets[v + 1] = static_cast<int>(non_direct.values.size());
  }
}

Model model_from_arrays(MeshArrays&& mesh) {
  Model model;
  const int vertices = vertex_count(mesh);
  const int faces = face_count(mesh);
  model.vertices.reserve(static_cast<std::size_t>(vertices));
  for (int v = 0; v < vertices; ++v) {
    const float* p = mesh.positions.data() + 3 * static_cast<std::size_t>(v);
    model.vertices.push_back({p[0], p[1], p[2]});
  }
  std::vector<float>().swap(mesh.positions);
  model.faces.reserve(static_cast<std::size_t>(faces));
  for (int f = 0; f < faces; ++f) {
    const int* first = mesh.corners.data() + mesh.face_offsets[f];
    const int* last = mesh.corners.data() + mesh.face_offsets[f + 1];
    std::vector<int>& face = model.faces.emplace_back(static_cast<std::size_t>(last - first) + 1);
    face[0] = static_cast<int>(last - first);
    std::copy(first, last, face.begin() + 1);
  }
  std::vector<int>().swap(mesh.corners);
  std::vector<int>().swap(mesh.face_offsets);
  // Each array is freed as soon as its map is made; the faces of each vertex
  // tell which vertices have entries, so they go last.
  to_map(mesh.direct_neighbours, mesh.faces_for_vertex, model.direct_neighbours_for_vertex);
  mesh.direct_neighbours = GroupedLists();
  to_map(mesh.non_direct_neighbours, mesh.faces_for_vertex, model.non_direct_neighbours_for_vertex);
  mesh.non_direct_neighbours = GroupedLists();
  to_map(mesh.faces_for_vertex, mesh.faces_for_vertex, model.faces_for_vertex);
  mesh = MeshArrays();
  return model;
}

bool arrays_from_model(const Model& model, MeshArrays& mesh) {
  const long long vertices = static_cast<long long>(model.vertices.size());
  if (vertices > INT32_MAX / 3) return false;
  mesh = MeshArrays();
  mesh.positions.reserve(3 * static_cast<std::size_t>(vertices));
  for (const std::vector<float>& p : model.vertices) {
    if (p.size() != 3) return false;
    mesh.positions.insert(mesh.positions.end(), p.begin(), p.end());
  }
  mesh.face_offsets.reserve(model.faces.size() + 1);
  for (const std::vector<int>& face : model.faces) {
    if (face.empty() || face[0] < 0 || static_cast<std::size_t>(face[0]) >= face.size()) return false;
    if (static_cast<long long>(mesh.corners.size()) + face[0] > INT32_MAX) return false;
    for (int k = 1; k <= face[0]; ++k) {
      if (face[k] < 0 || face[k] >= vertices) return false;
      mesh.corners.push_back(face[k]);
    }
    mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
  }
  const int keys = static_cast<int>(vertices);
  return from_map(model.faces_for_vertex, keys, face_count(mesh), mesh.faces_for_vertex) &&
         from_map(model.direct_neighbours_for_vertex, keys, keys, mesh.direct_neighbours) &&
         from_map(model.non_direct_neighbours_for_vertex, keys, keys, mesh.non_direct_neighbours);
}
