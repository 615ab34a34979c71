/*
 * Refines the caller's mesh into local results first and replaces current_model in a single
 * assignment afterwards, so a refused step or an exception during refinement leaves the mesh shown
 * whole.
 */
#include "viewer/subdivide.h"

#include <optional>
#include <utility>

#include "model/neighbour_lists.h"
#include "subdivision/subdivide.h"
#include "viewer/viewer_state.h"

const Model& subdivide(const std::vector<std::vector<float>>& vertices,
                       const std::vector<std::vector<int>>& faces,
                       const std::map<int, std::vector<int>>& /*faces_for_vertex*/,
                       const std::map<int, std::vector<int>>& direct_neighbours_for_vertex,
                       const std::map<int, std::vector<int>>& non_direct_neighbours_for_vertex,
                       float alpha, float beta) {
  // Must outlive the refine_record call: its contents are moved into the new model together with
  // the mesh.
  NeighbourLists lists;
  std::optional<sqrt2::Mesh> result = refine_record(vertices, faces, direct_neighbours_for_vertex,
                                                    non_direct_neighbours_for_vertex, alpha, beta, lists);
  // The arguments may be current_model's own members: nothing reads them from here on.
  if (result) current_model = model_from_arrays(std::move(*result), std::move(lists));
  // Also reached when result is empty, so the mesh returned may be the unrefined one.
  return current_model;
}
