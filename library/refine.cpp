#include "sqrt2/refine.h"

#include <cmath>
#include <string>
#include <utility>

#include "library/arrays.h"
#include "pipeline/steps.h"
#include "sqrt2/error.h"
#include "subdivision/sharp_features.h"

namespace sqrt2 {

namespace {

void require_options(const RefineOptions& options) {
  if (options.steps < 0) throw mesh_error("steps must be 0 or more, not " + std::to_string(options.steps));
  if (!std::isfinite(options.alpha)) throw mesh_error("alpha must be a finite number");
  detail::require_threads(options.threads);
  if (options.crease_edges.size() % 2 != 0) throw mesh_error("crease_edges must hold pairs of vertices");
  if (!options.crease_sharpness.empty() && options.crease_sharpness.size() != options.crease_edges.size() / 2)
    throw mesh_error("crease_sharpness must hold one value per crease edge, or none");
  for (float s : options.crease_sharpness)
    if (std::isnan(s)) throw mesh_error("crease_sharpness must be numbers");
  if (std::isnan(options.crease_angle)) throw mesh_error("crease_angle must be a number");
  if (options.corners == RefineOptions::Corners::angle && !std::isfinite(options.corner_angle))
    throw mesh_error("corner_angle must be a finite number");
}

// The step's feature options and the features given by `options`.
FeatureOptions feature_options(const RefineOptions& options) {
  FeatureOptions features;
  features.boundary = options.boundary == RefineOptions::Boundary::smooth  ? BoundaryMode::smooth
                      : options.boundary == RefineOptions::Boundary::fixed ? BoundaryMode::fixed
                                                                           : BoundaryMode::legacy;
  switch (options.corners) {
    case RefineOptions::Corners::automatic:
      if (features.boundary == BoundaryMode::smooth) features.corners.kind = CornerChoice::valence2;
      break;
    case RefineOptions::Corners::none:
      break;
    case RefineOptions::Corners::valence2:
      features.corners.kind = CornerChoice::valence2;
      break;
    case RefineOptions::Corners::angle:
      features.corners = {CornerChoice::angle, options.corner_angle};
      break;
  }
  features.crease_degrees = options.crease_angle;
  return features;
}

Features given_features(const RefineOptions& options) {
  return detail::features_of(options.crease_edges, options.crease_sharpness, options.corner_vertices);
}

// Throws mesh_error for a crease pair or a corner that does not fit `mesh`.
void require_features_fit(const MeshView& mesh, const Features& features) {
  std::string cause;
  const long long item = first_misfit(mesh, features, cause);
  if (item < 0) return;
  const long long edges = static_cast<long long>(features.edges.size());
  throw mesh_error(item < edges ? "crease edge " + std::to_string(item) + ": " + cause
                                : "corner vertex " + std::to_string(item - edges) + ": " + cause);
}

// A copy of `colours`, for a result of 0 steps.
Colours copied_colours(const ColoursView& colours) {
  return {colours.channels, colours.integers, {colours.values.begin(), colours.values.end()}};
}

// The steps `options` asks for of the input of `run` (pipeline/steps.h), on
// the threads it asks for: too_big_error, before any step is made, for steps
// whose result could not be held (with the quads sharp features split), as
// the batch tool refuses them, and for a step that could not be made; the
// result wound as the options ask.
void run_steps(StepRun& run, const RefineOptions& options, bool keep_origins) {
  const detail::CallThreads threads(options.threads);
  make_input_lists(run);
  StepRequest request;
  request.steps = options.steps;
  request.alpha = options.alpha;
  request.features = feature_options(options);
  request.keep_origins = keep_origins;
  const std::string of_steps = " of " + std::to_string(options.steps);
  std::string reason;
  if (const long long step = first_impossible_step(run, request, reason))
    throw too_big_error("step " + std::to_string(step) + of_steps + " would need " + reason);
  while (run.made < options.steps)
    if (!next_step(run, request))
      throw too_big_error("step " + std::to_string(run.made + 1) + of_steps + " could not be made");
  wind_as_input(run.mesh, options.steps, options.viewer_order);
}

// The features of the last level into the result's arrays.
void features_out(const Features& features, Refined& refined) {
  for (const SharpEdge& edge : features.edges) {
    refined.crease_edges.push_back(edge.a);
    refined.crease_edges.push_back(edge.b);
    refined.crease_sharpness.push_back(edge.sharpness);
  }
  refined.corner_vertices = features.corners;
}

// The features `options` give the run, refused when they do not fit its input.
void take_features(StepRun& run, const RefineOptions& options) {
  run.features = given_features(options);
  run.with_features = features_asked(feature_options(options), run.features);
  if (run.with_features) require_features_fit(level_of(run), run.features);
}

}  // namespace

Mesh refine(Mesh&& mesh, const RefineOptions& options) {
  require_options(options);
  detail::require_mesh(mesh);
  StepRun run = run_taking_over(std::move(mesh), Colours());
  take_features(run, options);
  if (options.steps == 0) return std::move(run.mesh);
  run_steps(run, options, false);
  return std::move(run.mesh);
}

Mesh refine(const MeshView& mesh, const RefineOptions& options) {
  require_options(options);
  detail::require_mesh(mesh);
  StepRun run = run_in_place(mesh, ColoursView());
  take_features(run, options);
  if (options.steps == 0) return detail::copied_mesh_of(mesh);
  run_steps(run, options, false);
  return std::move(run.mesh);
}

Mesh refine(const Mesh& mesh, const RefineOptions& options) { return refine(view_of(mesh), options); }

Refined refine_with_colours(const MeshView& mesh, const ColoursView& colours, const RefineOptions& options) {
  require_options(options);
  detail::require_mesh(mesh);
  detail::require_colours(colours, vertex_count(mesh));
  StepRun run = run_in_place(mesh, colours);
  take_features(run, options);
  Refined refined;
  if (options.steps == 0) {
    refined.mesh = detail::copied_mesh_of(mesh);
    refined.colours = copied_colours(colours);
  } else {
    run_steps(run, options, true);
    refined.mesh = std::move(run.mesh);
    refined.colours = std::move(run.colours);
    refined.origins = std::move(run.origins);
  }
  if (run.with_features) features_out(run.features, refined);
  return refined;
}

Refined refine_with_colours(const Mesh& mesh, const Colours& colours, const RefineOptions& options) {
  return refine_with_colours(view_of(mesh), view_of(colours), options);
}

}  // namespace sqrt2
