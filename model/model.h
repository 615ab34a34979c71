#pragma once

// The mesh record and the process-wide mesh that the reader, the subdivision
// step and the viewer share.

#include <map>
#include <string>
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

// Member-by-member equality, positions compared as floats.
bool operator==(const Model& a, const Model& b);
bool operator!=(const Model& a, const Model& b);

// The mesh that is shown, refined and saved; replaced only as a whole.
extern Model current_model;

// File of the mesh shown, a bare name in the working directory; also the base
// of the saved file's name.
extern std::string current_file_name;
