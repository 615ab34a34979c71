#include "model/mesh_arrays.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

namespace {

// Neighbour lists of all vertices in one array while they are linked: the
// list of v has room for twice v's corner uses from slot start[v] on (each
// corner of a face adds at most one entry to its own list and one to the list
// of a partner).
struct LinkLists {
  const std::vector<int>& start;  // shared by the direct and the non-direct lists
  std::vector<int> length;
  std::vector<int> slots;
  // Pairs (owner, partner) of the lists longer than a linear search should
  // walk, so that a vertex of huge valence costs no more than others.
  std::unordered_set<std::uint64_t> long_list_pairs;
};

constexpr int linear_search_limit = 16;

std::uint64_t pair_key(int owner, int partner) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(owner)) << 32) |
         static_cast<std::uint32_t>(partner);
}

bool in_list(const LinkLists& lists, int owner, int partner) {
  const int length = lists.length[static_cast<std::size_t>(owner)];
  if (length > linear_search_limit) return lists.long_list_pairs.count(pair_key(owner, partner)) != 0;
  const int* list = lists.slots.data() + lists.start[static_cast<std::size_t>(owner)];
  for (int i = 0; i < length; ++i) {
    if (list[i] == partner) return true;
  }
  return false;
}

void append(LinkLists& lists, int owner, int partner) {
  const auto v = static_cast<std::size_t>(owner);
  int* list = lists.slots.data() + lists.start[v];
  list[lists.length[v]++] = partner;
  if (lists.length[v] == linear_search_limit + 1) {
    for (int i = 0; i <= linear_search_limit; ++i) lists.long_list_pairs.insert(pair_key(owner, list[i]));
  } else if (lists.length[v] > linear_search_limit + 1) {
    lists.long_list_pairs.insert(pair_key(owner, partner));
  }
}

// Links a and b: if b is not in the list of a, append b to a's list and then
// a to b's list; otherwise change nothing.
void link(LinkLists& lists, int a, int b) {
  if (in_list(lists, a, b)) return;
  append(lists, a, b);
  append(lists, b, a);
}

// The linked lists without their spare room.
GroupedLists compacted(const LinkLists& lists) {
  GroupedLists result;
  const std::size_t keys = lists.length.size();
  result.offsets.resize(keys + 1);
  result.offsets[0] = 0;
  for (std::size_t v = 0; v < keys; ++v) result.offsets[v + 1] = result.offsets[v] + lists.length[v];
  result.values.resize(static_cast<std::size_t>(result.offsets[keys]));
  for (std::size_t v = 0; v < keys; ++v) {
    const int* first = lists.slots.data() + lists.start[v];
    std::copy(first, first + lists.length[v], result.values.data() + result.offsets[v]);
  }
  return result;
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

  // faces of each vertex: one entry per corner, in face order
  GroupedLists& faces_for_vertex = mesh.faces_for_vertex;
  clear_lists(faces_for_vertex, vertices);
  for (int corner : mesh.corners) ++faces_for_vertex.offsets[static_cast<std::size_t>(corner) + 1];
  for (int v = 0; v < vertices; ++v) faces_for_vertex.offsets[v + 1] += faces_for_vertex.offsets[v];
  faces_for_vertex.values.resize(mesh.corners.size());
  {
    std::vector<int> cursor(faces_for_vertex.offsets.begin(), faces_for_vertex.offsets.end() - 1);
    for (int f = 0; f < faces; ++f)
      for (int k = mesh.face_offsets[f]; k < mesh.face_offsets[f + 1]; ++k)
        faces_for_vertex.values[static_cast<std::size_t>(cursor[mesh.corners[k]]++)] = f;
  }

  // neighbours, linked in the order the pairs are first met
  std::vector<int> start(static_cast<std::size_t>(vertices));
  for (int v = 0; v < vertices; ++v) start[v] = 2 * faces_for_vertex.offsets[v];
  const std::size_t room = 2 * mesh.corners.size();
  LinkLists direct{start, std::vector<int>(static_cast<std::size_t>(vertices), 0), std::vector<int>(room), {}};
  LinkLists non_direct{start, std::vector<int>(static_cast<std::size_t>(vertices), 0), std::vector<int>(room), {}};
  for (int f = 0; f < faces; ++f) {
    const int* face = mesh.corners.data() + mesh.face_offsets[f];
    const int n = mesh.face_offsets[f + 1] - mesh.face_offsets[f];
    for (int k = 0; k < n; ++k) {
      const int current_vertex_index = face[k];
      const int next_vertex_index = face[(k + 1) % n];
      const int second_next_vertex_index = face[(k + 2) % n];
      link(direct, current_vertex_index, next_vertex_index);
      link(non_direct, current_vertex_index, second_next_vertex_index);
    }
  }
  mesh.direct_neighbours = compacted(direct);
  mesh.non_direct_neighbours = compacted(non_direct);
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
    std::vector<int> face;
    face.reserve(static_cast<std::size_t>(last - first) + 1);
    face.push_back(static_cast<int>(last - first));
    face.insert(face.end(), first, last);
    model.faces.push_back(std::move(face));
  }
  std::vector<int>().swap(mesh.corners);
  to_map(mesh.faces_for_vertex, mesh.faces_for_vertex, model.faces_for_vertex);
  to_map(mesh.direct_neighbours, mesh.faces_for_vertex, model.direct_neighbours_for_vertex);
  to_map(mesh.non_direct_neighbours, mesh.faces_for_vertex, model.non_direct_neighbours_for_vertex);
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
