#include "model/neighbour_lists.h"

#include "model/lists_by_key.h"
#include "parallel/group_by_key.h"
#include "parallel/parallel.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// A corner of a face: the face and the corner's place in it.
struct Corner {
  int face;
  int place;
};

// The partners of vertex v in one face of n corners that names v at the
// corners `at` (`uses` of them, ascending), handed to meet(list, partner) in
// the order the face's links meet them: a link at corner q pairs face[q] with
// face[q + step] (cyclically), 1 step for direct and 2 for non-direct
// neighbours (list 0 and 1), and the face's links come in corner order.
template <class Meet>
void face_partners(const int* face, int n, int v, const Corner* at, int uses, const Meet& meet) {
  if (uses == 1) {
    // v once, at k: it meets the corners one and two steps behind it at
    // corners k - 1 and k - 2, those ahead at corner k; a link at corner 0
    // (or 1) comes before one at the face's last corners.
    const int k = at[0].place;
    const int behind = face[k == 0 ? n - 1 : k - 1], ahead = face[k == n - 1 ? 0 : k + 1];
    const int two_behind = face[k < 2 ? k - 2 + n : k - 2], two_ahead = face[k + 2 < n ? k + 2 : k + 2 - n];
    meet(0, k == 0 ? ahead : behind);
    meet(0, k == 0 ? behind : ahead);
    meet(1, k < 2 ? two_ahead : two_behind);
    meet(1, k < 2 ? two_behind : two_ahead);
    return;
  }
  for (int step = 1; step <= 2; ++step) {
    // the corners of the links that name v: those at v and `step` behind v
    std::vector<int> links;
    for (int u = 0; u < uses; ++u) links.insert(links.end(), {(at[u].place + n - step) % n, at[u].place});
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    for (int q : links) {
      const int a = face[q], b = face[(q + step) % n];
      meet(step - 1, a == v ? b : a);
    }
  }
}

// The number of corners of every face when all have the same number, at
// least three; else 0.
int uniform_face_size(const sqrt2::MeshView& mesh) {
  const int faces = face_count(mesh);
  if (faces == 0) return 0;
  const int size = mesh.face_offsets[1] - mesh.face_offsets[0];
  std::atomic<bool> mixed{false};  // only ever set: the same on any thread count
  parallel::for_ranges(faces, [&](long long first, long long last) {
    bool other = false;
    for (long long f = first; f < last; ++f) other = other || mesh.face_offsets[f + 1] - mesh.face_offsets[f] != size;
    if (other) mixed.store(true, std::memory_order_relaxed);
  });
  return mixed || size < 3 ? 0 : size;
}

// A link of v with itself (the only way v meets itself) is entered as v
// twice, at its first meeting.
void double_self(RangeList& list, int v) {
  const int* first = key_list(list);
  const std::size_t self = static_cast<std::size_t>(std::find(first, first + key_length(list), v) - first);
  if (self == key_length(list)) return;
  put(list, v);
  int* moved = key_list(list);  // (putting may have moved the list)
  std::rotate(moved + self, moved + key_length(list) - 1, moved + key_length(list));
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

}  // namespace

NeighbourLists build_neighbour_lists(const sqrt2::MeshView& mesh) {
  NeighbourLists lists;
  const int vertices = vertex_count(mesh);
  const int faces = face_count(mesh);

  // faces of each vertex: one entry per corner, in face order, with the
  // corner's place for the neighbour lists
  sqrt2::array<int> corner_offsets;
  sqrt2::array<Corner> corners_of_vertex;
  group_by_key<Corner>(
      vertices, faces,
      [&](long long first, long long last, const auto& put) {
        for (long long f = first; f < last; ++f)
          for (int k = mesh.face_offsets[f]; k < mesh.face_offsets[f + 1]; ++k)
            put(mesh.corners[k], Corner{static_cast<int>(f), k - mesh.face_offsets[f]});
      },
      corner_offsets, corners_of_vertex);

  // neighbours: each vertex's lists made in one go, from the corners of its
  // faces in the order the pairs are met (faces in order, corners in order),
  // each partner kept at its first meeting
  // a closed mesh gives each vertex one direct neighbour per corner, and one
  // more neighbour per corner for each corner its face has beyond three
  const int face_size = uniform_face_size(mesh);
  auto expected = [&](int first, int last) {
    const long long corners = entries_of_keys(corner_offsets, first, last);
    if (face_size > 0) return ListSizes{corners, corners * (face_size - 3)};
    long long beyond_three = 0;
    for (int i = corner_offsets[first]; i < corner_offsets[last]; ++i) {
      const int f = corners_of_vertex[i].face;
      beyond_three += std::max(0, mesh.face_offsets[f + 1] - mesh.face_offsets[f] - 3);
    }
    return ListSizes{corners, beyond_three};
  };
  auto slack = [&](int first, int last) { return slack_for_lists(corner_offsets, first, last); };
  make_lists_by_key(
      vertices, expected, slack,
      [&](int v, RangeList& direct, RangeList& non_direct, SeenPartners& seen) {
        const int last = corner_offsets[v + 1];
        // at most two meetings per corner: short lists are kept by the table
        // as they are met, long ones made whole and then kept
        const bool short_lists = 2 * (last - corner_offsets[v]) <= SeenPartners::most;
        auto meet_partner = [&](int list, int partner) {
          RangeList& into = list == 0 ? direct : non_direct;
          if (meet(into, seen, short_lists, v, list, partner) && short_lists && partner == v) put(into, v);
        };
        for (int i = corner_offsets[v]; i < last;) {
          const int f = corners_of_vertex[i].face;
          const int first_corner = mesh.face_offsets[f];
          int uses = 1;
          while (i + uses < last && corners_of_vertex[i + uses].face == f) ++uses;
          face_partners(mesh.corners.data() + first_corner, mesh.face_offsets[f + 1] - first_corner, v,
                        corners_of_vertex.data() + i, uses, meet_partner);
          i += uses;
        }
        if (!short_lists) {
          keep_first_meetings(direct);
          keep_first_meetings(non_direct);
          double_self(direct, v);
          double_self(non_direct, v);
        }
      },
      lists.direct_neighbours, lists.non_direct_neighbours);

  GroupedLists& faces_for_vertex = lists.faces_for_vertex;
  faces_for_vertex.offsets = std::move(corner_offsets);
  faces_for_vertex.values.resize(corners_of_vertex.size());
  parallel::for_ranges(static_cast<long long>(corners_of_vertex.size()), [&](long long first, long long last) {
    for (long long e = first; e < last; ++e) faces_for_vertex.values[e] = corners_of_vertex[e].face;
  });
  return lists;
}

Model model_from_arrays(sqrt2::Mesh&& mesh, NeighbourLists&& lists) {
  Model model;
  const int vertices = vertex_count(mesh);
  const int faces = face_count(mesh);
  model.vertices.reserve(static_cast<std::size_t>(vertices));
  for (int v = 0; v < vertices; ++v) {
    const float* p = mesh.positions.data() + 3 * static_cast<std::size_t>(v);
    model.vertices.push_back({p[0], p[1], p[2]});
  }
  decltype(mesh.positions)().swap(mesh.positions);
  model.faces.reserve(static_cast<std::size_t>(faces));
  for (int f = 0; f < faces; ++f) {
    const int* first = mesh.corners.data() + mesh.face_offsets[f];
    const int* last = mesh.corners.data() + mesh.face_offsets[f + 1];
    std::vector<int>& face = model.faces.emplace_back(static_cast<std::size_t>(last - first) + 1);
    face[0] = static_cast<int>(last - first);
    std::copy(first, last, face.begin() + 1);
  }
  decltype(mesh.corners)().swap(mesh.corners);
  decltype(mesh.face_offsets)().swap(mesh.face_offsets);
  // Each array is freed as soon as its map is made; the faces of each vertex
  // tell which vertices have entries, so they go last.
  to_map(lists.direct_neighbours, lists.faces_for_vertex, model.direct_neighbours_for_vertex);
  lists.direct_neighbours = GroupedLists();
  to_map(lists.non_direct_neighbours, lists.faces_for_vertex, model.non_direct_neighbours_for_vertex);
  lists.non_direct_neighbours = GroupedLists();
  to_map(lists.faces_for_vertex, lists.faces_for_vertex, model.faces_for_vertex);
  mesh = sqrt2::Mesh();
  lists = NeighbourLists();
  return model;
}
