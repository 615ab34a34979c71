#pragma once

// A polygon mesh as flat arrays, and what may come with it: the vertex
// colours of a COFF file, the file lines of its faces and vertices.

#include <vector>

#include "sqrt2/array.h"

namespace sqrt2 {

// positions: x, y, z of vertex i at 3i, 3i + 1, 3i + 2.
// face_offsets, corners: the corners of face f, in order, are
//   corners[face_offsets[f] .. face_offsets[f + 1]); face_offsets starts at 0.
// A mesh the functions accept: positions a multiple of three, face_offsets
// from 0 up to corners.size(), never decreasing, each face of three corners
// or more, every corner naming a vertex; counts within int.
struct Mesh {
  array<float> positions;
  array<int> face_offsets{0};
  array<int> corners;
};

inline int vertex_count(const Mesh& mesh) { return static_cast<int>(mesh.positions.size() / 3); }
inline int face_count(const Mesh& mesh) {
  return mesh.face_offsets.empty() ? 0 : static_cast<int>(mesh.face_offsets.size() - 1);
}

// One colour per vertex: `channels` values (3 or 4: red, green, blue and
// perhaps alpha) per vertex, vertex after vertex; integers 0 to 255 or floats
// 0 to 1 as the file writes them. No channels: no colours.
struct Colours {
  int channels = 0;
  bool integers = false;
  std::vector<float> values;
};

// The 1-based file line of each face and each vertex.
struct FileLines {
  std::vector<long long> faces;
  std::vector<long long> vertices;
};

}  // namespace sqrt2
