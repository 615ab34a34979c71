#pragma once

// The neighbour lists of a mesh's flat arrays (sqrt2/mesh.h), which the
// subdivision step reads beside the positions and faces. The Model record
// (model/model.h) is built from both once, where the viewer needs it.

#include "model/grouped_lists.h"
#include "model/model.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"

// The three adjacency maps of the Model record, flat, keyed by vertex, beside
// a mesh's positions and faces (sqrt2::Mesh): faces_for_vertex,
// direct_neighbours, non_direct_neighbours. A vertex has an entry in the
// Model's maps exactly when its faces_for_vertex list is not empty; the order
// of every list is the Model's.
struct NeighbourLists {
  GroupedLists faces_for_vertex;
  GroupedLists direct_neighbours;
  GroupedLists non_direct_neighbours;
};

// The three adjacency lists of the faces of `mesh`, read in place, as the
// viewer's reader defines them: faces in order, corners in order; for corner c_k of a face
// link (c_k, c_k+1) in the direct lists and (c_k, c_k+2) in the non-direct
// ones (cyclically), and list the face for c_k. Linking a and b appends b to
// the list of a and then a to the list of b, unless b is in a's list already.
// Assumes every corner names a vertex of `mesh` and every face has at least
// three corners.
NeighbourLists build_neighbour_lists(const sqrt2::MeshView& mesh);

// The Model record of `mesh` and its `lists`; both are left empty.
Model model_from_arrays(sqrt2::Mesh&& mesh, NeighbourLists&& lists);
