#pragma once

// Which quads the step with sharp features splits (sharp_features.h), read
// where the step makes each quad: the marked pairs of vertices and, on the
// input level, the crease angle between the faces' normals. Kept apart so
// that the plain step's quad loop (subdivide.cpp) and the count of what a
// step splits (split_edge_counts) decide it the same way.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "model/features.h"
#include "sqrt2/array.h"
#include "sqrt2/mesh_view.h"

// A mark as its lower end holds it: the higher end and the sharpness.
struct SharpMark {
  int partner;
  float sharpness;
};

// The marks of each vertex, lower end as key: marks[offsets[v] .. offsets[v +
// 1]), in the order given.
struct SharpPartners {
  sqrt2::array<int> offsets;
  sqrt2::array<SharpMark> marks;
};

// The usable marks of `edges` (both ends among the vertices, two ends, a
// sharpness above 0) by lower end, in the order given, on the loops' threads.
SharpPartners sharp_partners(int vertex_count, const sqrt2::array<SharpEdge>& edges);

// Newell's normal of each face, in double, three per face.
std::vector<double> face_normals(const sqrt2::MeshView& mesh);

// The sharpness of the edge between a and b, 0 when it is not marked; the
// first mark of a pair counts.
inline float sharpness_between(const SharpPartners& sharp, int a, int b) {
  const int low = std::min(a, b), high = std::max(a, b);
  for (int k = sharp.offsets[low]; k < sharp.offsets[low + 1]; ++k)
    if (sharp.marks[k].partner == high) return sharp.marks[k].sharpness;
  return 0.0f;
}

// The angle in degrees between two vectors, in double; 0 for a null one.
inline double degrees_between(const double* u, const double* w) {
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  if (lu == 0.0 || lw == 0.0) return 0.0;
  const double c = std::max(-1.0, std::min(1.0, (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (lu * lw)));
  return std::acos(c) * (180.0 / 3.14159265358979323846);
}

// What splits an interior edge's quad: its mark, or (normals given) faces
// whose normals differ by more than crease_degrees, which make it infinitely
// sharp.
struct EdgeSplit {
  const SharpPartners* marks = nullptr;  // null or empty: no marks
  const double* normals = nullptr;       // face_normals of the input, null: no crease angle
  float crease_degrees = 0.0f;
};

// The sharpness of the quad of edge (v1, v2) between faces f and g; above 0
// splits it.
inline float split_sharpness(const EdgeSplit& split, int f, int g, int v1, int v2) {
  float s = split.marks && !split.marks->marks.empty() ? sharpness_between(*split.marks, v1, v2) : 0.0f;
  if (split.normals &&
      degrees_between(split.normals + 3 * std::size_t(f), split.normals + 3 * std::size_t(g)) > split.crease_degrees)
    s = std::numeric_limits<float>::infinity();
  return s;
}
