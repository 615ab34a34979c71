#include "subdivision/vertex_rules.h"

namespace {

const float origin[3] = {0.0f, 0.0f, 0.0f};

// Coordinates of vertex `index`, or the origin when there is no such vertex.
const float* position_of(const std::vector<std::vector<float>>& vertices, long long index) {
  if (index < 0 || index >= static_cast<long long>(vertices.size())) return origin;
  const std::vector<float>& vertex = vertices[static_cast<std::size_t>(index)];
  return vertex.size() >= 3 ? vertex.data() : origin;
}

const std::vector<int> no_neighbours;

const std::vector<int>& list_of(const std::map<int, std::vector<int>>& neighbours, int vertex_index) {
  auto entry = neighbours.find(vertex_index);
  return entry == neighbours.end() ? no_neighbours : entry->second;
}

}  // namespace

std::vector<float> middle_vertex_of_face(const std::vector<std::vector<float>>& vertices,
                                         const std::vector<int>& face, int vert_count) {
  if (vert_count <= 0) return {0.0f, 0.0f, 0.0f};
  // Plain float sums from 0, corners in face order: sum = sum + coordinate.
  // Starting from 0 rather than from the first corner matters for -0.
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (long long k = 1; k <= vert_count; ++k) {
    const float* corner = k < static_cast<long long>(face.size())
                              ? position_of(vertices, face[static_cast<std::size_t>(k)])
                              : origin;
    x = x + corner[0];
    y = y + corner[1];
    z = z + corner[2];
  }
  const float n = static_cast<float>(vert_count);
  return {x / n, y / n, z / n};
}

std::vector<float> reposition_vertex(float alpha, float beta, int vertex_index,
                                     const std::vector<std::vector<float>>& vertices,
                                     const std::vector<std::vector<int>>& /*faces*/,
                                     const std::map<int, std::vector<int>>& /*faces_for_vertex*/,
                                     const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                                     const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex) {
  const float* p = position_of(vertices, vertex_index);
  const std::vector<int>& neighbours = list_of(direct_neighbours_for_vertex, vertex_index);
  const std::vector<int>& non_neighbours = list_of(non_direct_neighbours_for_vertex, vertex_index);
  if (neighbours.empty()) return {p[0], p[1], p[2]};

  // Own weight, subtracted in this order: (1 - alpha) - beta.
  const float c = (1.0f - alpha) - beta;
  const float own_x = c * p[0], own_y = c * p[1], own_z = c * p[2];

  // Every coordinate is weighted before it is added: sum = (w * q) + sum.
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (int index : neighbours) {
    const float* q = position_of(vertices, index);
    x = (alpha * q[0]) + x;
    y = (alpha * q[1]) + y;
    z = (alpha * q[2]) + z;
  }
  for (int index : non_neighbours) {
    const float* r = position_of(vertices, index);
    x = (beta * r[0]) + x;
    y = (beta * r[1]) + y;
    z = (beta * r[2]) + z;
  }

  // Both sums are divided by the number of DIRECT neighbours; own part last.
  const float n = static_cast<float>(neighbours.size());
  return {x / n + own_x, y / n + own_y, z / n + own_z};
}
