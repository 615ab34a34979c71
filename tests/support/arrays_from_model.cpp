/*
 * Flattens a record of nested vectors and maps into contiguous arrays with offsets, refusing bad
 * counts and indices as it goes. Positions and faces come first, because the resulting face count
 * bounds the values of the first map. A refusal returns at once, with the outputs partly filled.
 */
#include "support/arrays_from_model.h"

#include <cstdint>
#include <map>
#include <vector>

namespace {

// Lists of the map's keys 0 .. keys - 1, in key order; false when a key lies
// outside 0 .. keys - 1 or a value outside 0 .. values - 1.
bool from_map(const std::map<int, std::vector<int>>& map, int keys, int values, GroupedLists& lists) {
  clear_lists(lists, keys);
  int next_key = 0;
  for (const auto& [key, list] : map) {
    if (key < 0 || key >= keys) return false;
    // Keys the map skips get empty ranges: with keys = 3, {0: [5], 2: [7, 8]} gives offsets 0, 1,
    // 1, 3.
    for (; next_key <= key; ++next_key) lists.offsets[next_key] = static_cast<int>(lists.values.size());
    for (int value : list) {
      if (value < 0 || value >= values) return false;
      lists.values.push_back(value);
    }
  }
  for (; next_key <= keys; ++next_key) lists.offsets[next_key] = static_cast<int>(lists.values.size());
  return true;
}

}  // namespace

bool arrays_from_model(const Model& model, sqrt2::Mesh& mesh, NeighbourLists& lists) {
  const long long vertices = static_cast<long long>(model.vertices.size());
  // Keeps three coordinates per vertex, and the later cast to keys, within int.
  if (vertices > INT32_MAX / 3) return false;
  mesh = sqrt2::Mesh();
  lists = NeighbourLists();
  mesh.positions.reserve(3 * static_cast<std::size_t>(vertices));
  for (const std::vector<float>& p : model.vertices) {
    if (p.size() != 3) return false;
    mesh.positions.insert(mesh.positions.end(), p.begin(), p.end());
  }
  mesh.face_offsets.reserve(model.faces.size() + 1);
  for (const std::vector<int>& face : model.faces) {
    // A count of n needs n + 1 entries; surplus entries are ignored.
    if (face.empty() || face[0] < 0 || static_cast<std::size_t>(face[0]) >= face.size()) return false;
    // Tested before appending, so the end offset cast below fits int.
    if (static_cast<long long>(mesh.corners.size()) + face[0] > INT32_MAX) return false;
    for (int k = 1; k <= face[0]; ++k) {
      if (face[k] < 0 || face[k] >= vertices) return false;
      mesh.corners.push_back(face[k]);
    }
    mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
  }
  const int keys = static_cast<int>(vertices);
  return from_map(model.faces_for_vertex, keys, face_count(mesh), lists.faces_for_vertex) &&
         from_map(model.direct_neighbours_for_vertex, keys, keys, lists.direct_neighbours) &&
         from_map(model.non_direct_neighbours_for_vertex, keys, keys, lists.non_direct_neighbours);
}
