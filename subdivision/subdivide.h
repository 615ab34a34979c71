#pragma once

// One step of sqrt(2) subdivision.

#include <map>
#include <vector>

#include "model/model.h"

// Refines the mesh given by its five members with weights alpha and beta: one
// middle vertex per face, one moved copy per used vertex, one quad
// [4, t1, t2, t3, t4] per edge, adjacency rebuilt. Stores the result into
// current_model and returns a copy of it; the arguments may be current_model's
// own members. The faces of each vertex are taken from `faces` itself (as the
// reader lists them), so `faces_for_vertex` is not read.
// Open meshes: an edge that no other face shares gets the quad of its moved
// ends, its face's middle vertex and, as t4, a new vertex at the mean of the
// edge's two old ends, made right after the moved ends, one per such edge.
// An edge from a vertex to itself (a corner repeated next to itself) makes no
// quad. A face naming a vertex outside `vertices`, or a count its record does
// not hold, leaves current_model unchanged.
Model subdivide(const std::vector<std::vector<float>>& vertices,
                const std::vector<std::vector<int>>& faces,
                const std::map<int, std::vector<int>>& faces_for_vertex,
                const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex,
                float alpha, float beta);
