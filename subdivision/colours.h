#pragma once

// Vertex colours carried through a step: each new vertex's colour made from
// the old colours with the rule that placed it (subdivision/vertex_rules.h),
// channel by channel in the same order of operations as its coordinates.

#include <vector>

#include "model/mesh_arrays.h"
#include "model/vertex_colours.h"
#include "subdivision/subdivide.h"

// The colours of the result of refine(mesh, alpha, beta, &origins):
// a face's middle vertex gets the mean of its corners' colours, a moved vertex
// the alpha/beta combination of its direct and non-direct neighbours' colours
// in list order, an open edge's middle vertex the mean of its ends' colours.
// `colours` has one colour per vertex of `mesh`; the result keeps its
// channels and form, its values unrounded.
VertexColours refined_colours(const MeshArrays& mesh, const VertexColours& colours,
                              const std::vector<VertexOrigin>& origins, float alpha, float beta);

// The same of positions and faces read in place with their neighbour lists,
// and of `channels` values per vertex at `values`: the new values.
std::vector<float> refined_colours(const sqrt2::MeshView& mesh, const GroupedLists& direct_neighbours,
                                   const GroupedLists& non_direct_neighbours, int channels, const float* values,
                                   const std::vector<VertexOrigin>& origins, float alpha, float beta);
