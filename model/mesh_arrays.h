#pragma once

// The mesh as a few flat arrays: what the reader, the subdivision step and the
// batch tool work on. The Model record (model/model.h) is built from it once,
// where the viewer needs it.

#include <cstddef>
#include <vector>

#include "model/grouped_lists.h"
#include "model/model.h"
#include "parallel/working_array.h"
#include "sqrt2/mesh_view.h"

// A polygon mesh with the three adjacency maps of the Model record, flat.
//   positions: x, y, z of vertex i at 3i, 3i + 1, 3i + 2.
//   face_offsets, corners: the corners of face f, in order, are
//     corners[face_offsets[f] .. face_offsets[f + 1]); face_offsets starts at 0.
//   faces_for_vertex, direct_neighbours, non_direct_neighbours: keyed by
//     vertex, as the Model's maps. A vertex has an entry in the Model's maps
//     exactly when its faces_for_vertex list is not empty; the order of every
//     list is the Model's.
struct MeshArrays {
  WorkingArray<float> positions;
  WorkingArray<int> face_offsets{0};
  WorkingArray<int> corners;
  GroupedLists faces_for_vertex;
  GroupedLists direct_neighbours;
  GroupedLists non_direct_neighbours;
};

inline int vertex_count(const MeshArrays& mesh) { return static_cast<int>(mesh.positions.size() / 3); }
inline int face_count(const MeshArrays& mesh) { return static_cast<int>(mesh.face_offsets.size() - 1); }

// The positions and faces of `mesh`, read in place.
inline sqrt2::MeshView view_of(const MeshArrays& mesh) { return {mesh.positions, mesh.face_offsets, mesh.corners}; }

// Builds the three adjacency lists of `mesh` from its faces, as the reader
// defines them: faces in order, corners in order; for corner c_k of a face
// link (c_k, c_k+1) in the direct lists and (c_k, c_k+2) in the non-direct
// ones (cyclically), and list the face for c_k. Linking a and b appends b to
// the list of a and then a to the list of b, unless b is in a's list already.
// Assumes every corner names a vertex of `mesh` and every face has at least
// three corners.
void build_vertex_maps(MeshArrays& mesh);

// The same three lists of the faces of `mesh`, which is read in place.
void build_vertex_maps(const sqrt2::MeshView& mesh, GroupedLists& faces_for_vertex, GroupedLists& direct_neighbours,
                       GroupedLists& non_direct_neighbours);

// The Model record of `mesh`; `mesh` is left empty.
Model model_from_arrays(MeshArrays&& mesh);
