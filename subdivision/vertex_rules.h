#pragma once

// The two rules that place the vertices of a refined mesh. All arithmetic is
// single precision, in the order documented in vertex_rules.cpp.

#include <map>
#include <vector>

// Mean of corners 1 .. vert_count of `face` (a record {n, c1, ..., cn}).
std::vector<float> middle_vertex_of_face(const std::vector<std::vector<float>>& vertices,
                                         const std::vector<int>& face, int vert_count);

// New place of old vertex `vertex_index`:
// (1 - alpha - beta) p + (alpha * sum direct + beta * sum non-direct) / #direct.
// `faces` and `faces_for_vertex` are not read.
std::vector<float> reposition_vertex(float alpha, float beta, int vertex_index,
                                     const std::vector<std::vector<float>>& vertices,
                                     const std::vector<std::vector<int>>& faces,
                                     const std::map<int, std::vector<int>>& faces_for_vertex,
                                     const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                                     const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex);
