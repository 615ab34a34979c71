#pragma once

// The mesh record that the reader, the subdivision step and the viewer share.

#include <map>
#include <vector>

// A polygon mesh with the three adjacency maps that the subdivision step needs.
//   vertices: vertex i at position i, each exactly {x, y, z}.
//   faces: face f at position f, laid out as {n, c1, ..., cn}.
//   faces_for_vertex: vertex -> faces naming it, one entry per corner, ascending.
//   direct_neighbours_for_vertex: vertex -> vertices next to it on a face boundary.
//   non_direct_neighbours_for_vertex: vertex -> vertices two steps from it.
// Only vertices that are a corner of some face have map entries. The order of
// every neighbour list is the order in which its builder first met each pair.
struct Model {
  std::vector<std::vector<float>> vertices;
  std::vector<std::vector<int>> faces;
  std::map<int, std::vector<int>> faces_for_vertex;
  std::map<int, std::vector<int>> direct_neighbours_for_vertex;
  std::map<int, std::vector<int>> non_direct_neighbours_for_vertex;
};
