#pragma once

// The two vertex rules of the step (subdivision/vertex_rules.h) on a Model
// record's members, one vertex at a time, for tests that work a rule by hand.

#include <map>
#include <vector>

// Mean of corners 1 .. vert_count of `face` (a record {n, c1, ..., cn}): the
// sums start at 0 and add the corners in face order, then divide by vert_count.
// A count of zero or less gives the origin. A corner the record lacks, an index
// outside `vertices` or a vertex without three coordinates reads as the origin.
std::vector<float> middle_vertex_of_face(const std::vector<std::vector<float>>& vertices,
                                         const std::vector<int>& face, int vert_count);

// New place of old vertex `vertex_index` (p):
// (1 - alpha - beta) p + (alpha * sum direct + beta * sum non-direct) / #direct,
// neighbours added in list order. A vertex without direct neighbours keeps its
// position unchanged. Neighbours outside `vertices` read as the origin, and so
// does the vertex itself; `faces` and `faces_for_vertex` are not read.
std::vector<float> reposition_vertex(float alpha, float beta, int vertex_index,
                                     const std::vector<std::vector<float>>& vertices,
                                     const std::vector<std::vector<int>>& faces,
                                     const std::map<int, std::vector<int>>& faces_for_vertex,
                                     const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                                     const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex);
