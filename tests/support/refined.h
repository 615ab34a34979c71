#pragma once

// The step on a whole record, for tests that hold something to its result:
// one call for the many places that refine a Model they have at hand.

#include <optional>

#include "model/model.h"

// The step on the record: model_from_arrays of refine_record's flat result;
// nothing when the step refuses the record.
std::optional<Model> refine(const Model& mesh, float alpha, float beta);

// `model` after one step with these weights (the step on the record); an
// empty Model when the step refuses it.
Model refined(const Model& model, float alpha = 0.5f, float beta = 0.0f);

// `model` after `steps` such steps; an empty Model when one is refused.
Model refined_steps(const Model& model, int steps, float alpha = 0.5f, float beta = 0.0f);
