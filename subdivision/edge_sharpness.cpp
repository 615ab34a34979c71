#include "subdivision/edge_sharpness.h"

#include "parallel/parallel.h"

SharpPartners sharp_partners(int vertex_count, const std::vector<SharpEdge>& edges) {
  SharpPartners sharp;
  sharp.offsets.assign(static_cast<std::size_t>(vertex_count) + 1, 0);
  auto usable = [&](const SharpEdge& e) {
    return e.a >= 0 && e.b >= 0 && e.a < vertex_count && e.b < vertex_count && e.a != e.b && e.sharpness > 0.0f;
  };
  for (const SharpEdge& e : edges)
    if (usable(e)) ++sharp.offsets[static_cast<std::size_t>(std::min(e.a, e.b)) + 1];
  for (int v = 0; v < vertex_count; ++v) sharp.offsets[v + 1] += sharp.offsets[v];
  sharp.partners.resize(static_cast<std::size_t>(sharp.offsets[vertex_count]));
  sharp.sharpness.resize(sharp.partners.size());
  std::vector<int> next(sharp.offsets.begin(), sharp.offsets.end() - 1);
  for (const SharpEdge& e : edges) {
    if (!usable(e)) continue;
    const int slot = next[static_cast<std::size_t>(std::min(e.a, e.b))]++;
    sharp.partners[slot] = std::max(e.a, e.b);
    sharp.sharpness[slot] = e.sharpness;
  }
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
        normal[0] += (double(p[1]) - q[1]) * (double(p[2]) + q[2]);
        normal[1] += (double(p[2]) - q[2]) * (double(p[0]) + q[0]);
        normal[2] += (double(p[0]) - q[0]) * (double(p[1]) + q[1]);
      }
    }
  });
  return normals;
}
