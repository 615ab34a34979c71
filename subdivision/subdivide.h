#pragma once

// One step of sqrt(2) subdivision, on the flat arrays or on the record.

#include <map>
#include <optional>
#include <vector>

#include "model/model.h"
#include "model/neighbour_lists.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"
#include "sqrt2/refine.h"
#include "subdivision/edge_sharpness.h"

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

// The step on positions and faces read in place, with their neighbour lists
// (build_neighbour_lists; their faces_for_vertex is not read). `next_lists`,
// when given (other lists than `lists`), gets the result's three lists, keyed
// by every new vertex; without, none are built (positions and faces are all a writer needs).
// `origins`, when given, gets where each new vertex comes from
// (sqrt2/refine.h).
std::optional<sqrt2::Mesh> refine(const sqrt2::MeshView& mesh, const NeighbourLists& lists, float alpha, float beta,
                                  NeighbourLists* next_lists, std::vector<sqrt2::Origin>* origins = nullptr);

// A new vertex at the middle of an edge, and the edge's old ends.
struct EdgeVertex {
  int index;
  int v1;
  int v2;
};

// The first quad of the pair that a split edge's quad became, the edge's
// sharpness and its old ends, as the walk of the quad's face meets them.
struct SplitQuad {
  int quad;
  float sharpness;
  int a, b;
};

// What the walk of a corner of the input (the edge from it to the next
// corner) made: no quad, a quad of two faces, an open edge's quad, or a quad
// split by a mark or split infinitely sharp (by the crease angle or a mark).
enum CornerQuad : char { no_quad_made, smooth_quad, open_quad, marked_split, infinite_split };

// What the step with features reads of the plain step besides its result:
// the moved copy of each old vertex (-1 for an unused one), the middles of
// open edges in quad order, when splitting their quads, the CornerQuad of
// each corner of the input and the split quads in quad order, and when no
// face names a vertex twice the corners of vertex v, corner_offsets[v] ..
// [v + 1].
struct QuadsMade {
  sqrt2::array<int> moved;
  sqrt2::array<int> corner_offsets;
  std::vector<EdgeVertex> open_edges;
  sqrt2::array<int> open_quads;
  sqrt2::array<char> corner_quads;
  sqrt2::array<SplitQuad> split_quads;
};

// The step with the quads of the edges `split` marks (none when null) split
// in its own quad loop (sharp_features.h): an interior edge's quad of
// sharpness s > 0, from face f walking a to b and g across, becomes (a', M_f,
// b', m) and (b', M_g, a', m), m a new vertex at the mean of a and b, numbered
// after all the plain step's vertices in the order of the quads. `origins`,
// when given, gets every new vertex's origin (m an edge middle of a, b), and
// `made` what the walk made. Otherwise as refine above; nullopt where it
// refuses.
std::optional<sqrt2::Mesh> refine_split(const sqrt2::MeshView& mesh, const NeighbourLists& lists, float alpha,
                                        float beta, const EdgeSplit* split, NeighbourLists* next_lists,
                                        std::vector<sqrt2::Origin>* origins, QuadsMade& made);

// The same step taking the mesh and its lists over: their arrays are freed
// as soon as the step has read them (`next_lists` may be `&lists`).
std::optional<sqrt2::Mesh> refine(sqrt2::Mesh&& mesh, NeighbourLists&& lists, float alpha, float beta,
                                  NeighbourLists* next_lists);

// The same step on a record's members (a Model's vertices, faces and direct
// and non-direct maps), which are not read once it has the flat result; the
// result's lists, keyed by every new vertex, go into `next_lists`.
// model_from_arrays of the result and its lists is the record refined.
std::optional<sqrt2::Mesh> refine_record(const std::vector<std::vector<float>>& vertices,
                                         const std::vector<std::vector<int>>& faces,
                                         const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                                         const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex,
                                         float alpha, float beta, NeighbourLists& next_lists);
