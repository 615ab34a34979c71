#pragma once

// The step on a whole record, for tests that hold something to its result:
// one call for the many places that refine a Model they have at hand.

#include "model/model.h"

// `model` after one step with these weights (the step on the record, which
// leaves current_model alone); an empty Model when the step refuses it.
Model refined(const Model& model, float alpha = 0.5f, float beta = 0.0f);

// `model` after `steps` such steps; an empty Model when one is refused.
Model refined_steps(const Model& model, int steps, float alpha = 0.5f, float beta = 0.0f);
