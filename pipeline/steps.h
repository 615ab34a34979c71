#pragma once

// The steps of a run, written once for the batch tool and the library: the
// input's neighbour lists and the refusal of steps that cannot be held, then
// level after level the plain step, with vertex colours carried or with
// sharp features, and the winding of the result.

#include <string>
#include <vector>

#include "model/features.h"
#include "model/neighbour_lists.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"
#include "sqrt2/refine.h"
#include "subdivision/sharp_features.h"

// What a run asks for.
struct StepRequest {
  long long steps = 1;
  float alpha = 0.5f;       // beta = beta_for_alpha(alpha)
  FeatureOptions features;  // the step with sharp features, when the run has them (StepRun::with_features)
  bool keep_origins = false;  // each level's origins, also without colours
};

// A run of steps: its input, then the level made last. The first step reads
// the input in place (`in_place`: `input` and `input_colours`, which the
// caller holds until it is made) or takes it over from `mesh` and `colours`.
struct StepRun {
  bool in_place = false;
  sqrt2::MeshView input;
  sqrt2::ColoursView input_colours;
  sqrt2::Mesh mesh;                    // the level made last (or the input, taken over)
  NeighbourLists lists;                // that level's lists, for the step after it
  sqrt2::Colours colours;              // that level's vertex colours; no channels: none
  Features features;                   // that level's sharp features
  bool with_features = false;          // the step with sharp features (features_asked), else the plain one
  std::vector<sqrt2::Origin> origins;  // where that level's vertices come from (with colours or keep_origins)
  long long made = 0;                  // the steps made
};

// A run whose first step reads `mesh` and `colours` in place.
StepRun run_in_place(const sqrt2::MeshView& mesh, const sqrt2::ColoursView& colours);
// A run that takes `mesh` and `colours` over.
StepRun run_taking_over(sqrt2::Mesh&& mesh, sqrt2::Colours&& colours);

// The level the next step reads, and its colours.
sqrt2::MeshView level_of(const StepRun& run);
sqrt2::ColoursView level_colours_of(const StepRun& run);

// Builds the neighbour lists of the input, which no reader makes.
void make_input_lists(StepRun& run);

// The first of the steps `request` asks for that could not be held beside the
// input and its lists, with the quads its sharp features split
// (subdivision/step_memory.h), `reason` saying why; 0 when all can.
long long first_impossible_step(const StepRun& run, const StepRequest& request, std::string& reason);

// One step of the level: the plain step, which takes the level over unless
// its colours or origins are kept, or with run.with_features the step with
// sharp features, whose features become the new level's; colours carried by
// the rules and weights of the positions (subdivision/colours.h). The new
// level's lists are made unless it is the last one asked for. False, the run
// left unspecified, when the step refuses the level (its result would not fit
// int indices).
bool next_step(StepRun& run, const StepRequest& request);

// Turns the faces of `mesh`, the result of `steps` steps, to the input's
// winding unless `viewer_order` (subdivision/face_winding.h); turning them
// again gives the step's own order back.
void wind_as_input(sqrt2::Mesh& mesh, long long steps, bool viewer_order);
