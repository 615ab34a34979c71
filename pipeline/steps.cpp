#include "pipeline/steps.h"

#include <optional>
#include <utility>

#include "subdivision/colours.h"
#include "subdivision/face_winding.h"
#include "subdivision/step_memory.h"
#include "subdivision/subdivide.h"
#include "subdivision/vertex_rules.h"

StepRun run_in_place(const sqrt2::MeshView& mesh, const sqrt2::ColoursView& colours) {
  StepRun run;
  run.in_place = true;
  run.input = mesh;
  run.input_colours = colours;
  run.colours.integers = colours.integers;
  return run;
}

StepRun run_taking_over(sqrt2::Mesh&& mesh, sqrt2::Colours&& colours) {
  StepRun run;
  run.mesh = std::move(mesh);
  run.colours = std::move(colours);
  return run;
}

sqrt2::MeshView level_of(const StepRun& run) {
  return run.in_place && run.made == 0 ? run.input : view_of(run.mesh);
}

sqrt2::ColoursView level_colours_of(const StepRun& run) {
  return run.in_place && run.made == 0 ? run.input_colours : view_of(run.colours);
}

void make_input_lists(StepRun& run) { run.lists = build_neighbour_lists(level_of(run)); }

long long first_impossible_step(const StepRun& run, const StepRequest& request, std::string& reason) {
  // what the input and its lists hold, which the steps free as they go; an
  // input read in place counts as the copy of it that a run taking it over
  // would hold
  const sqrt2::MeshView& input = run.input;
  const double held = run.in_place ? 4.0 * static_cast<double>(input.positions.size() + input.face_offsets.size() +
                                                               input.corners.size()) +
                                         lists_bytes(run.lists)
                                   : held_bytes(run.mesh, run.lists);
  return first_impossible_step(level_of(run), held, request.steps, reason, request.features, run.features);
}

bool next_step(StepRun& run, const StepRequest& request) {
  const float alpha = request.alpha, beta = beta_for_alpha(alpha);
  const bool first = run.made == 0;
  // the last step makes no lists, which nothing would read; the step derives
  // the faces of each vertex itself
  NeighbourLists next_lists;
  NeighbourLists* const lists = run.made + 1 < request.steps ? &next_lists : nullptr;
  if (first) run.lists.faces_for_vertex = GroupedLists();
  const sqrt2::MeshView level = level_of(run);
  const sqrt2::ColoursView colours = level_colours_of(run);
  if (run.with_features) {
    std::optional<FeatureStep> next =
        refine_with_features(level, run.lists, alpha, beta, request.features, run.features, first, lists,
                             colours.channels > 0 || request.keep_origins);
    if (!next) return false;
    // the colours follow the new vertices' origins, read from the old level
    if (colours.channels > 0) run.colours = feature_colours(level, run.lists, colours, *next, alpha, beta);
    run.features = std::move(next->features);
    run.origins = std::move(next->origins);
    run.mesh = std::move(next->mesh);
  } else if (colours.channels > 0 || request.keep_origins || (run.in_place && first)) {
    // the old level is kept: its colours follow the new vertices' origins
    const bool origins = colours.channels > 0 || request.keep_origins;
    std::optional<sqrt2::Mesh> next = refine(level, run.lists, alpha, beta, lists, origins ? &run.origins : nullptr);
    if (!next) return false;
    if (colours.channels > 0) run.colours = refined_colours(level, run.lists, colours, run.origins, alpha, beta);
    run.mesh = std::move(*next);
  } else {
    // the level taken over, freed as soon as the step has read it
    std::optional<sqrt2::Mesh> next = refine(std::move(run.mesh), std::move(run.lists), alpha, beta, lists);
    if (!next) return false;
    run.mesh = std::move(*next);
  }
  run.lists = std::move(next_lists);
  ++run.made;
  return true;
}

void wind_as_input(sqrt2::Mesh& mesh, long long steps, bool viewer_order) {
  if (!viewer_order && steps_turn_faces(steps)) reverse_faces(mesh.face_offsets, mesh.corners);
}
