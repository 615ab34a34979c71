#pragma once

// Equality of flat meshes as the readers and the step must keep it: positions
// bit for bit, faces, and the three lists with their order.

#include <cstring>

#include "model/mesh_arrays.h"

inline bool same_lists(const GroupedLists& a, const GroupedLists& b) {
  return a.offsets == b.offsets && a.values == b.values;
}

inline bool same_mesh(const MeshArrays& a, const MeshArrays& b) {
  return a.positions.size() == b.positions.size() &&
         (a.positions.empty() ||
          std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(float)) == 0) &&
         a.face_offsets == b.face_offsets && a.corners == b.corners &&
         same_lists(a.faces_for_vertex, b.faces_for_vertex) && same_lists(a.direct_neighbours, b.direct_neighbours) &&
         same_lists(a.non_direct_neighbours, b.non_direct_neighbours);
}
