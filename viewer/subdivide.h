#pragma once

// The step's form that refines into the viewer's mesh.

#include <map>
#include <vector>

#include "model/model.h"

// Refines the mesh given by its five members (which may be current_model's
// own) with refine_record, moves the result into current_model and returns
// it; faces_for_vertex is not read. Input the step refuses leaves
// current_model unchanged.
const Model& subdivide(const std::vector<std::vector<float>>& vertices,
                       const std::vector<std::vector<int>>& faces,
                       const std::map<int, std::vector<int>>& faces_for_vertex,
                       const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                       const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex,
                       float alpha, float beta);
