#pragma once

// One step of sqrt(2) subdivision.

#include <map>
#include <vector>

#include "model/model.h"

// Refines the mesh given by its five members with weights alpha and beta,
// stores the result into current_model and returns a copy of it. The
// arguments may be current_model's own members.
Model subdivide(const std::vector<std::vector<float>>& vertices,
                const std::vector<std::vector<int>>& faces,
                const std::map<int, std::vector<int>>& faces_for_vertex,
                const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex,
                float alpha, float beta);
