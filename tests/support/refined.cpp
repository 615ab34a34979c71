/*
 * Passes a record's vertices, faces and two neighbour maps through refine_record, then builds a
 * Model from the mesh and lists it gives. The record's faces_for_vertex is not handed over, so the
 * result cannot depend on it.
 */
#include "support/refined.h"

#include <utility>

#include "model/neighbour_lists.h"
#include "subdivision/subdivide.h"

std::optional<Model> refine(const Model& mesh, float alpha, float beta) {
  NeighbourLists lists;
  std::optional<sqrt2::Mesh> result = refine_record(mesh.vertices, mesh.faces, mesh.direct_neighbours_for_vertex,
                                                    mesh.non_direct_neighbours_for_vertex, alpha, beta, lists);
  if (!result) return std::nullopt;
  return model_from_arrays(std::move(*result), std::move(lists));
}

Model refined(const Model& model, float alpha, float beta) {
  std::optional<Model> result = refine(model, alpha, beta);
  return result ? std::move(*result) : Model{};
}

// Zero or fewer steps return the copy unchanged.
Model refined_steps(const Model& model, int steps, float alpha, float beta) {
  Model result = model;
  for (int step = 0; step < steps; ++step) result = refined(result, alpha, beta);
  return result;
}
