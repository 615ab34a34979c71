#pragma once

// One step of sqrt(2) subdivision, on the flat arrays or on the record.

#include <map>
#include <optional>
#include <vector>

#include "model/mesh_arrays.h"

// What every form gives for the input it accepts: a middle vertex per face, a
// moved copy per used vertex and a quad per edge (the edge's moved first end,
// its face's middle, its moved second end, the middle of the face across),
// with the three adjacency lists made from the quads. Faces are walked in
// order, each face's edges in order; a new vertex is numbered where the walk
// first needs it. The faces of each vertex come from the faces (the input's
// faces_for_vertex is not read); the direct and non-direct lists are read as
// given: a vertex without direct neighbours keeps its place, and a neighbour
// or a vertex that is no position of three coordinates reads as the origin.
// An edge with no face across has as its quad's fourth corner a new vertex at
// the mean of its ends, numbered after the moved ends, one per walk of it. An
// edge from a vertex to itself makes no quad; a face of no corners only a
// middle vertex at the origin.
// Refused (nullopt): a corner outside the vertices, a count that its face does
// not hold or that is negative, lists that are not well formed, or a result
// too big for int indices.

// Where a vertex of the step's result comes from: the middle of old face
// `index`, the moved copy of old vertex `index`, or the middle of the open
// edge from old vertex `index` to `other`.
struct VertexOrigin {
  enum Kind { face_middle, moved_vertex, edge_middle } kind = face_middle;
  int index = -1;
  int other = -1;
};

// The step on flat arrays; the result's lists are keyed by every new vertex.
// When `origins` is given it gets where each new vertex comes from.
std::optional<MeshArrays> refine(const MeshArrays& mesh, float alpha, float beta,
                                 std::vector<VertexOrigin>* origins = nullptr);

// The same with the result's three lists built only when `with_lists` is set
// (the step with sharp features changes the quads and links them after).
std::optional<MeshArrays> refine(const MeshArrays& mesh, float alpha, float beta, std::vector<VertexOrigin>* origins,
                                 bool with_lists);

// Builds the three lists of `result`, whose faces are all quads of the step's
// form (moved vertices at corners 0 and 2, the others at 1 and 3), as the step
// builds its own. False when the lists cannot be made.
bool link_quads(MeshArrays& result);

// The same step on positions and faces read in place, with their
// `direct_neighbours` and `non_direct_neighbours` lists (build_vertex_maps);
// the result's lists are built only when `with_lists` is set.
std::optional<MeshArrays> refine(const sqrt2::MeshView& mesh, const GroupedLists& direct_neighbours,
                                 const GroupedLists& non_direct_neighbours, float alpha, float beta, bool with_lists,
                                 std::vector<VertexOrigin>* origins = nullptr);

// The same step taking the mesh over: its arrays are freed as soon as the step
// has read them, and the result's three lists are built only when
// `with_lists` is set (positions and faces are all a writer needs).
std::optional<MeshArrays> refine(MeshArrays&& mesh, float alpha, float beta, bool with_lists = true);

// The same step on a record's members (a Model's vertices, faces and direct
// and non-direct maps), which are not read once it has the flat result; the
// result's lists are keyed by every new vertex. model_from_arrays of the result
// is the record refined.
std::optional<MeshArrays> refine_record(const std::vector<std::vector<float>>& vertices,
                                        const std::vector<std::vector<int>>& faces,
                                        const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                                        const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex,
                                        float alpha, float beta);
