#pragma once

// Equality of meshes as the readers and the step must keep it: positions bit
// for bit (nan included; == would take -0 for 0), faces, and the three
// neighbour lists with their order; and the records' plain ==.

#include <cstring>
#include <string>

#include "model/model.h"
#include "model/neighbour_lists.h"

inline bool same_lists(const GroupedLists& a, const GroupedLists& b) {
  return a.offsets == b.offsets && a.values == b.values;
}

// The first difference between two meshes of flat arrays, or "" when they are the same.
inline std::string mesh_difference(const sqrt2::Mesh& a, const sqrt2::Mesh& b) {
  if (a.positions.size() != b.positions.size())
    return std::to_string(a.positions.size()) + " vs " + std::to_string(b.positions.size()) + " coordinates";
  if (!a.positions.empty() &&
      std::memcmp(a.positions.data(), b.positions.data(), a.positions.size() * sizeof(float)) != 0)
    return "positions differ";
  if (a.face_offsets != b.face_offsets) return "face_offsets differ";
  if (a.corners != b.corners) return "corners differ";
  return "";
}

// The first difference between two meshes' neighbour lists, or "".
inline std::string lists_difference(const NeighbourLists& a, const NeighbourLists& b) {
  if (!same_lists(a.faces_for_vertex, b.faces_for_vertex)) return "faces_for_vertex differ";
  if (!same_lists(a.direct_neighbours, b.direct_neighbours)) return "direct_neighbours differ";
  if (!same_lists(a.non_direct_neighbours, b.non_direct_neighbours)) return "non_direct_neighbours differ";
  return "";
}

inline bool same_mesh(const sqrt2::Mesh& a, const sqrt2::Mesh& b) { return mesh_difference(a, b).empty(); }

// The first difference between two records, or "" when they are the same.
inline std::string model_difference(const Model& a, const Model& b) {
  if (a.vertices.size() != b.vertices.size())
    return std::to_string(a.vertices.size()) + " vs " + std::to_string(b.vertices.size()) + " vertices";
  for (std::size_t v = 0; v < a.vertices.size(); ++v) {
    if (a.vertices[v].size() != b.vertices[v].size()) return "vertex " + std::to_string(v) + " size";
    for (std::size_t k = 0; k < a.vertices[v].size(); ++k)
      if (std::memcmp(&a.vertices[v][k], &b.vertices[v][k], sizeof(float)) != 0)
        return "vertex " + std::to_string(v) + " coordinate " + std::to_string(k) + ": " +
               std::to_string(a.vertices[v][k]) + " vs " + std::to_string(b.vertices[v][k]);
  }
  if (a.faces != b.faces) return "faces differ";
  if (a.faces_for_vertex != b.faces_for_vertex) return "faces_for_vertex differ";
  if (a.direct_neighbours_for_vertex != b.direct_neighbours_for_vertex) return "direct_neighbours_for_vertex differ";
  if (a.non_direct_neighbours_for_vertex != b.non_direct_neighbours_for_vertex)
    return "non_direct_neighbours_for_vertex differ";
  return "";
}

// Member-by-member equality of records, positions compared as floats (-0 is
// 0, a nan equals nothing), for tests that compare whole Models.
inline bool operator==(const Model& a, const Model& b) {
  return a.vertices == b.vertices && a.faces == b.faces && a.faces_for_vertex == b.faces_for_vertex &&
         a.direct_neighbours_for_vertex == b.direct_neighbours_for_vertex &&
         a.non_direct_neighbours_for_vertex == b.non_direct_neighbours_for_vertex;
}
inline bool operator!=(const Model& a, const Model& b) { return !(a == b); }
