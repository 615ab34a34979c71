#pragma once

// One step of sqrt(2) subdivision.

#include <map>
#include <vector>

#include "model/model.h"

// Refines the mesh given by its five members with weights alpha and beta: one
// middle vertex per face, one moved copy per used vertex, one quad
// [4, t1, t2, t3, t4] per edge, the three maps rebuilt. Stores the result into
// current_model and returns a copy; the arguments may be current_model's own
// members. The faces of each vertex are taken from `faces` (as the reader
// lists them); `faces_for_vertex` itself is not read.
// Open meshes: an edge whose two ends no other face names gets the quad of its
// moved ends, its face's middle vertex and, as t4, a new vertex at the mean of
// the edge's two old ends, made right after the moved ends, one per walk.
// An edge from a vertex to itself makes no quad; a face of no corners only a
// middle vertex at the origin. A corner outside `vertices`, a count that its
// record does not hold, or a result too big for int indices leaves
// current_model unchanged (the copy returned is of it).
Model subdivide(const std::vector<std::vector<float>>& vertices,
                const std::vector<std::vector<int>>& faces,
                const std::map<int, std::vector<int>>& faces_for_vertex,
                const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex,
                float alpha, float beta);
