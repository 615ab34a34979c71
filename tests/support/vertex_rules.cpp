/*
 * Runs the shared rules, which work on plain pointers and counts, on a record's nested vectors and
 * maps. Lookups go through position_of and list_of, which answer a missing entry with the origin
 * or an empty list, so the rules need no checks of their own.
 */
#include "support/vertex_rules.h"

#include "subdivision/vertex_rules.h"

namespace {

const float origin[3] = {0.0f, 0.0f, 0.0f};

// Coordinates of vertex `index`, or the origin when there is no such vertex.
const float* position_of(const std::vector<std::vector<float>>& vertices, long long index) {
  // The sign is tested before the cast, which would turn a negative index into a huge one.
  if (index < 0 || index >= static_cast<long long>(vertices.size())) return origin;
  const std::vector<float>& vertex = vertices[static_cast<std::size_t>(index)];
  return vertex.size() >= 3 ? vertex.data() : origin;
}

// Lives as long as the program, so list_of can return a reference to it; a local empty list would
// dangle.
const std::vector<int> no_neighbours;

const std::vector<int>& list_of(const std::map<int, std::vector<int>>& neighbours, int vertex_index) {
  auto entry = neighbours.find(vertex_index);
  return entry == neighbours.end() ? no_neighbours : entry->second;
}

}  // namespace

std::vector<float> middle_vertex_of_face(const std::vector<std::vector<float>>& vertices,
                                         const std::vector<int>& face, int vert_count) {
  std::vector<float> new_vertex(3);
  mean_of_corners(
      vert_count,
      [&](int k) {
        // Slot 0 holds the count, so k = 0 reads face[1]. With {3, a, b, c} and a vert_count of 4,
        // k = 3 asks for slot 4 and gets the origin.
        const std::size_t slot = static_cast<std::size_t>(k) + 1;
        return slot < face.size() ? position_of(vertices, face[slot]) : origin;
      },
      new_vertex.data());
  return new_vertex;
}

std::vector<float> reposition_vertex(float alpha, float beta, int vertex_index,
                                     const std::vector<std::vector<float>>& vertices,
                                     const std::vector<std::vector<int>>& /*faces*/,
                                     const std::map<int, std::vector<int>>& /*faces_for_vertex*/,
                                     const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                                     const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex) {
  const std::vector<int>& neighbours = list_of(direct_neighbours_for_vertex, vertex_index);
  const std::vector<int>& non_neighbours = list_of(non_direct_neighbours_for_vertex, vertex_index);
  std::vector<float> new_vertex(3);
  // With alpha 0.5 and beta 0, cube corner (3,3,3) has direct neighbours summing to (3,3,3), so
  // each coordinate becomes 0.5 * 3 + 0.5 * 3 / 3 = 2.
  moved_position(alpha, beta, position_of(vertices, vertex_index), neighbours.data(),
                 static_cast<int>(neighbours.size()), non_neighbours.data(), static_cast<int>(non_neighbours.size()),
                 [&](int index) { return position_of(vertices, index); }, new_vertex.data());
  return new_vertex;
}
