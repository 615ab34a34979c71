/*
 * Walks the edges of each old face and turns each into a quad: moved end, middle of the face,
 * moved other end, and a corner across the edge. New vertices are appended at first use, so the
 * order of the walk fixes their numbers, and the maps from old faces and vertices to new indices
 * keep later visits from making them again. Positions are computed from the input alone, so
 * vertices already made never affect later ones. An old vertex that no face names gets no copy.
 */
#include "support/reference_step.h"

#include <algorithm>
#include <map>
#include <vector>

#include "support/vertex_rules.h"

Model reference_step(const Model& in, float alpha, float beta) {
  std::vector<std::vector<float>> new_vertices;
  std::vector<std::vector<int>> new_faces;
  std::map<int, std::vector<int>> new_faces_for_vertex;
  std::map<int, std::vector<int>> new_direct_neighbours_for_vertex;
  std::map<int, std::vector<int>> new_non_direct_neighbours_for_vertex;
  std::map<int, int> middle_vertex_for_face;
  // Keyed by the old vertex index, with the new index as the value.
  std::map<int, int> new_vertices_to_old;

  auto faces_of = [&](int v) {
    auto entry = in.faces_for_vertex.find(v);
    return entry == in.faces_for_vertex.end() ? std::vector<int>{} : entry->second;
  };
  auto create_middle = [&](int g) {
    new_vertices.push_back(middle_vertex_of_face(in.vertices, in.faces[g], in.faces[g][0]));
    middle_vertex_for_face[g] = static_cast<int>(new_vertices.size()) - 1;
  };
  auto create_moved = [&](int w) {
    new_vertices.push_back(reposition_vertex(alpha, beta, w, in.vertices, in.faces, in.faces_for_vertex,
                                             in.direct_neighbours_for_vertex, in.non_direct_neighbours_for_vertex));
    new_vertices_to_old[w] = static_cast<int>(new_vertices.size()) - 1;
  };
  auto link = [](std::map<int, std::vector<int>>& lists, int a, int b) {
    // Searching one list is enough: both ends gain each other in the same call, so the lists stay
    // symmetric.
    std::vector<int>& list_a = lists[a];
    if (std::find(list_a.begin(), list_a.end(), b) != list_a.end()) return;
    list_a.push_back(b);
    lists[b].push_back(a);
  };

  for (int i = 0; i < static_cast<int>(in.faces.size()); ++i) {
    const std::vector<int> current_face = in.faces[i];
    const int n = current_face[0];
    if (!middle_vertex_for_face.count(i)) create_middle(i);
    for (int j = 1; j <= n; ++j) {
      const int v1_ind = current_face[j];
      const int v2_ind = j == n ? current_face[1] : current_face[j + 1];
      const std::vector<int> faces_v1 = faces_of(v1_ind);
      const std::vector<int> faces_v2 = faces_of(v2_ind);
      if (!new_vertices_to_old.count(v1_ind)) create_moved(v1_ind);
      if (!new_vertices_to_old.count(v2_ind)) create_moved(v2_ind);
      // Comes after create_moved, so the vertex still takes its number although the edge gives no
      // quad.
      if (v1_ind == v2_ind) continue;
      int other_common_face_ind = -1;
      for (auto iter = faces_v1.begin(); iter != faces_v1.end(); ++iter) {
        if (*iter != i && std::find(faces_v2.begin(), faces_v2.end(), *iter) != faces_v2.end()) {
          other_common_face_ind = *iter;
          break;
        }
      }
      int t4;
      if (other_common_face_ind < 0) {
        // The braces form a face record of two corners. No map remembers this vertex: ends (0,0,0)
        // and (1,0,0) give a fresh (0.5,0,0) at each visit.
        new_vertices.push_back(middle_vertex_of_face(in.vertices, {2, v1_ind, v2_ind}, 2));
        t4 = static_cast<int>(new_vertices.size()) - 1;
      } else {
        if (!middle_vertex_for_face.count(other_common_face_ind)) create_middle(other_common_face_ind);
        t4 = middle_vertex_for_face[other_common_face_ind];
      }
      const int t1 = new_vertices_to_old[v1_ind];
      const int t2 = middle_vertex_for_face[i];
      const int t3 = new_vertices_to_old[v2_ind];
      const std::vector<int> f{4, t1, t2, t3, t4};
      const std::vector<int> tmp1{t1, t2, t3, t4};
      bool exists = false;
      // An inner edge comes up again from its other face with the corners rotated. In two_quads,
      // edge 1-4 first gives {2,0,4,5}, then {4,5,2,0} from the second face. Quads are filed under
      // all four corners, so the faces of t1 include the earlier one.
      for (int face_index : new_faces_for_vertex[t1]) {
        const std::vector<int> tmp2(new_faces[face_index].begin() + 1, new_faces[face_index].end());
        if (std::is_permutation(tmp1.begin(), tmp1.end(), tmp2.begin(), tmp2.end())) {
          exists = true;
          break;
        }
      }
      if (new_faces_for_vertex[t1].empty()) new_faces_for_vertex.erase(t1);
      if (exists) continue;
      new_faces.push_back(f);
      const int new_face_index = static_cast<int>(new_faces.size()) - 1;
      for (int t : {t1, t3, t2, t4}) new_faces_for_vertex[t].push_back(new_face_index);
      // Sides first, then diagonals. The order of these calls sets the order within the neighbour
      // lists, in which a following step adds its floats.
      link(new_direct_neighbours_for_vertex, t1, t2);
      link(new_direct_neighbours_for_vertex, t1, t4);
      link(new_direct_neighbours_for_vertex, t3, t2);
      link(new_direct_neighbours_for_vertex, t3, t4);
      link(new_non_direct_neighbours_for_vertex, t1, t3);
      link(new_non_direct_neighbours_for_vertex, t2, t4);
    }
  }
  return Model{new_vertices, new_faces, new_faces_for_vertex, new_direct_neighbours_for_vertex,
               new_non_direct_neighbours_for_vertex};
}
