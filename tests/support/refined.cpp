/*
 * Turns refine's optional result into a plain Model, and chains steps by feeding each result into
 * the next.
 */
#include "support/refined.h"

#include <optional>
#include <utility>

#include "subdivision/subdivide.h"

Model refined(const Model& model, float alpha, float beta) {
  std::optional<Model> result = refine(model, alpha, beta);
  return result ? std::move(*result) : Model{};
}

Model refined_steps(const Model& model, int steps, float alpha, float beta) {
  // With zero steps this copy is returned unchanged.
  Model result = model;
  for (int step = 0; step < steps; ++step) result = refined(result, alpha, beta);
  return result;
}
