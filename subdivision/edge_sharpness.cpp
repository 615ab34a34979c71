/*
 * Prepares the two tables that split_sharpness reads for each quad: marked edges grouped by their
 * lower vertex, and one normal per face. Both are filled over ranges of edges or faces. The
 * normals are left at their raw length, as degrees_between divides by the lengths itself.
 */
#include "subdivision/edge_sharpness.h"

#include "parallel/group_by_key.h"
#include "parallel/parallel.h"

SharpPartners sharp_partners(int vertex_count, const sqrt2::array<SharpEdge>& edges) {
  SharpPartners sharp;
  auto usable = [&](const SharpEdge& e) {
    return e.a >= 0 && e.b >= 0 && e.a < vertex_count && e.b < vertex_count && e.a != e.b && e.sharpness > 0.0f;
  };
  group_by_key<SharpMark>(
      vertex_count, static_cast<long long>(edges.size()),
      [&](long long first, long long last, const auto& put) {
        for (long long k = first; k < last; ++k) {
          const SharpEdge& e = edges[k];
          // A mark given as (7, 3) is stored under 3 with partner 7, the way sharpness_between
          // looks it up, so the order of the ends does not matter.
          if (usable(e)) put(std::min(e.a, e.b), SharpMark{std::max(e.a, e.b), e.sharpness});
        }
      },
      sharp.offsets, sharp.marks);
  return sharp;
}

std::vector<double> face_normals(const sqrt2::MeshView& mesh) {
  std::vector<double> normals(3 * static_cast<std::size_t>(face_count(mesh)));
  // each face's sum on its own, its corners in order
  parallel::for_ranges(face_count(mesh), [&](long long first_face, long long last_face) {
    for (long long f = first_face; f < last_face; ++f) {
      const int first = mesh.face_offsets[f], n = mesh.face_offsets[f + 1] - first;
      double* normal = normals.data() + 3 * static_cast<std::size_t>(f);
      normal[0] = normal[1] = normal[2] = 0.0;
      for (int k = 0; k < n; ++k) {
        const float* p = mesh.positions.data() + 3 * std::size_t(mesh.corners[first + k]);
        const float* q = mesh.positions.data() + 3 * std::size_t(mesh.corners[first + (k + 1) % n]);
        // The unit square in the xy plane, counter-clockwise from the origin, sums to (0, 0, 2):
        // twice its area, along +z.
        normal[0] += (double(p[1]) - q[1]) * (double(p[2]) + q[2]);
        normal[1] += (double(p[2]) - q[2]) * (double(p[0]) + q[0]);
        normal[2] += (double(p[0]) - q[0]) * (double(p[1]) + q[1]);
      }
    }
  });
  return normals;
}
