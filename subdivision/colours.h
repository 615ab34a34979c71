#pragma once

// Vertex colours carried through a step: each new vertex's colour made from
// the old colours with the rule that placed it (subdivision/vertex_rules.h),
// channel by channel in the same order of operations as its coordinates.

#include <vector>

#include "model/neighbour_lists.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"
#include "sqrt2/refine.h"
#include "subdivision/subdivide.h"

// The colours of the result of refine(mesh, lists, alpha, beta, ..., &origins)
// (subdivide.h): a face's middle vertex gets the mean of its corners' colours,
// a moved vertex the alpha/beta combination of its direct and non-direct
// neighbours' colours in list order, an open edge's middle vertex the mean of
// its ends' colours. `colours`, read in place, has one colour per vertex of
// `mesh`; the result keeps its channels and form, its values unrounded.
sqrt2::Colours refined_colours(const sqrt2::MeshView& mesh, const NeighbourLists& lists,
                               const sqrt2::ColoursView& colours, const std::vector<sqrt2::Origin>& origins,
                               float alpha, float beta);
