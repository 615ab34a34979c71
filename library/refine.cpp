#include "sqrt2/refine.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "library/arrays.h"
#include "sqrt2/error.h"
#include "subdivision/colours.h"
#include "subdivision/face_winding.h"
#include "subdivision/sharp_features.h"
#include "subdivision/step_memory.h"
#include "subdivision/subdivide.h"
#include "subdivision/vertex_rules.h"

namespace sqrt2 {

namespace {

// Throws too_big_error, before any step is made, for a number of steps whose
// result could not be held (with the quads sharp features split), as the
// batch tool refuses it. `mesh` has its faces_for_vertex lists.
void refuse_impossible_steps(const MeshArrays& mesh, int steps, const FeatureOptions& options = {},
                             const Features& features = {}) {
  std::string reason;
  if (const long long step = first_impossible_step(mesh, steps, reason, options, features))
    throw too_big_error("step " + std::to_string(step) + " of " + std::to_string(steps) + " would need " + reason);
}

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
void require_features_fit(const MeshArrays& mesh, const Features& features) {
  std::string cause;
  const long long item = first_misfit(mesh, features, cause);
  if (item < 0) return;
  const long long edges = static_cast<long long>(features.edges.size());
  throw mesh_error(item < edges ? "crease edge " + std::to_string(item) + ": " + cause
                                : "corner vertex " + std::to_string(item - edges) + ": " + cause);
}

// The step's result, or too_big_error for the step it could not make.
MeshArrays made(std::optional<MeshArrays>&& next, int step, int steps) {
  if (!next)
    throw too_big_error("step " + std::to_string(step) + " of " + std::to_string(steps) + " could not be made");
  return std::move(*next);
}

// The neighbour lists the first step reads of positions and faces read in
// place, the steps checked against what can be held.
struct FirstLists {
  GroupedLists direct_neighbours;
  GroupedLists non_direct_neighbours;
};

FirstLists lists_for_steps(const MeshView& mesh, int steps) {
  FirstLists lists;
  GroupedLists faces_for_vertex;
  build_vertex_maps(mesh, faces_for_vertex, lists.direct_neighbours, lists.non_direct_neighbours);
  // the bytes a copy of the mesh would hold with its lists, as for a mesh taken over
  double held = 4.0 * static_cast<double>(mesh.positions.size() + mesh.face_offsets.size() + mesh.corners.size());
  for (const GroupedLists* list : {&faces_for_vertex, &lists.direct_neighbours, &lists.non_direct_neighbours})
    held += 4.0 * static_cast<double>(list->offsets.capacity() + list->values.capacity());
  std::string reason;
  if (const long long step = first_impossible_step(mesh, held, steps, reason))
    throw too_big_error("step " + std::to_string(step) + " of " + std::to_string(steps) + " would need " + reason);
  return lists;
}

// `arrays` with the neighbour lists the step reads, the steps checked
// against what can be held.
MeshArrays arrays_for_steps(MeshArrays&& arrays, int steps, const FeatureOptions& options = {},
                            const Features& features = {}) {
  build_vertex_maps(arrays);
  refuse_impossible_steps(arrays, steps, options, features);
  // The step derives the faces of each vertex itself.
  arrays.faces_for_vertex = GroupedLists();
  return std::move(arrays);
}

MeshArrays arrays_for_steps(Mesh&& mesh, int steps) { return arrays_for_steps(detail::arrays_of(std::move(mesh)), steps); }

// The last step's faces as the options ask: turned back to the input's
// winding after an odd number of steps, unless the viewer's order is asked.
// Done once, on the result, so the steps and their lists stay the step's.
void wind_result(MeshArrays& arrays, const RefineOptions& options) {
  if (!options.viewer_order && steps_turn_faces(options.steps)) reverse_faces(arrays.face_offsets, arrays.corners);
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

// The last level's mesh, colours and origins into `refined`.
void result_into(MeshArrays&& arrays, VertexColours&& colours, const std::vector<VertexOrigin>& origins,
                 Refined& refined) {
  refined.mesh = detail::mesh_of(std::move(arrays));
  refined.colours = detail::public_colours(std::move(colours));
  refined.origins.reserve(origins.size());
  for (const VertexOrigin& origin : origins)
    refined.origins.push_back({static_cast<Origin::Kind>(origin.kind), origin.index, origin.other});
}

// refine_with_colours with sharp features asked: every step on arrays of
// their own, the features carried from level to level.
Refined refined_with_features(const MeshView& mesh, const ColoursView& colours, const RefineOptions& options,
                             const FeatureOptions& asked, Features features) {
  MeshArrays arrays = detail::arrays_of(detail::copied_mesh_of(mesh));
  require_features_fit(arrays, features);
  Refined refined;
  if (options.steps == 0) {
    refined.mesh = detail::mesh_of(std::move(arrays));
    refined.colours = {colours.channels, colours.integers, {colours.values.begin(), colours.values.end()}};
    features_out(features, refined);
    return refined;
  }
  const detail::CallThreads threads(options.threads);
  arrays = arrays_for_steps(std::move(arrays), options.steps, asked, features);
  VertexColours carried;
  carried.channels = colours.channels;
  carried.integers = colours.integers;
  carried.values.assign(colours.values.begin(), colours.values.end());
  const float alpha = options.alpha, beta = beta_for_alpha(alpha);
  std::vector<VertexOrigin> origins;
  for (int step = 1; step <= options.steps; ++step) {
    // the colours follow the new vertices' origins, read from the old mesh
    std::optional<FeatureStep> next =
        ::refine_with_features(arrays, alpha, beta, asked, features, step == 1, step < options.steps);
    if (!next)
      throw too_big_error("step " + std::to_string(step) + " of " + std::to_string(options.steps) +
                          " could not be made");
    if (carried.channels > 0) carried = feature_colours(arrays, carried, *next, alpha, beta);
    arrays = std::move(next->mesh);
    features = std::move(next->features);
    origins = std::move(next->origins);
  }
  wind_result(arrays, options);
  features_out(features, refined);
  result_into(std::move(arrays), std::move(carried), origins, refined);
  return refined;
}

}  // namespace

Mesh refine(Mesh&& mesh, const RefineOptions& options) {
  require_options(options);
  if (features_asked(feature_options(options), given_features(options)))
    return refine_with_colours(view_of(mesh), ColoursView(), options).mesh;
  detail::require_mesh(mesh);
  if (options.steps == 0) return std::move(mesh);
  const detail::CallThreads threads(options.threads);
  MeshArrays arrays = arrays_for_steps(std::move(mesh), options.steps);
  // each step takes the mesh over and gives the next one; the last one builds
  // no neighbour lists, which nothing would read
  const float alpha = options.alpha, beta = beta_for_alpha(alpha);
  for (int step = 1; step <= options.steps; ++step)
    arrays = made(::refine(std::move(arrays), alpha, beta, step < options.steps), step, options.steps);
  wind_result(arrays, options);
  return detail::mesh_of(std::move(arrays));
}

Mesh refine(const MeshView& mesh, const RefineOptions& options) {
  require_options(options);
  if (features_asked(feature_options(options), given_features(options)))
    return refine_with_colours(mesh, ColoursView(), options).mesh;
  detail::require_mesh(mesh);
  if (options.steps == 0) return detail::copied_mesh_of(mesh);
  const detail::CallThreads threads(options.threads);
  const float alpha = options.alpha, beta = beta_for_alpha(alpha);
  // the first step reads the caller's arrays in place; each later one takes
  // the mesh over and gives the next one; the last one builds no neighbour
  // lists, which nothing would read
  MeshArrays arrays;
  {
    const FirstLists lists = lists_for_steps(mesh, options.steps);
    arrays = made(::refine(mesh, lists.direct_neighbours, lists.non_direct_neighbours, alpha, beta, options.steps > 1),
                  1, options.steps);
  }
  for (int step = 2; step <= options.steps; ++step)
    arrays = made(::refine(std::move(arrays), alpha, beta, step < options.steps), step, options.steps);
  wind_result(arrays, options);
  return detail::mesh_of(std::move(arrays));
}

Mesh refine(const Mesh& mesh, const RefineOptions& options) { return refine(view_of(mesh), options); }

Refined refine_with_colours(const MeshView& mesh, const ColoursView& colours, const RefineOptions& options) {
  require_options(options);
  detail::require_mesh(mesh);
  detail::require_colours(colours, vertex_count(mesh));
  const FeatureOptions asked = feature_options(options);
  Features features = given_features(options);
  if (features_asked(asked, features)) return refined_with_features(mesh, colours, options, asked, std::move(features));
  Refined refined;
  if (options.steps == 0) {
    refined.mesh = detail::copied_mesh_of(mesh);
    refined.colours = {colours.channels, colours.integers, {colours.values.begin(), colours.values.end()}};
    return refined;
  }
  const detail::CallThreads threads(options.threads);
  const float alpha = options.alpha, beta = beta_for_alpha(alpha);
  std::vector<VertexOrigin> origins;
  // the first step reads the caller's arrays and colours in place
  VertexColours carried;
  carried.channels = colours.channels;
  carried.integers = colours.integers;
  MeshArrays arrays;
  {
    const FirstLists lists = lists_for_steps(mesh, options.steps);
    arrays = made(::refine(mesh, lists.direct_neighbours, lists.non_direct_neighbours, alpha, beta, true, &origins), 1,
                  options.steps);
    if (carried.channels > 0)
      carried.values = refined_colours(mesh, lists.direct_neighbours, lists.non_direct_neighbours, colours.channels,
                                       colours.values.data(), origins, alpha, beta);
  }
  for (int step = 2; step <= options.steps; ++step) {
    // the colours follow the new vertices' origins, read from the old mesh
    MeshArrays next = made(::refine(arrays, alpha, beta, &origins), step, options.steps);
    if (carried.channels > 0) carried = refined_colours(arrays, carried, origins, alpha, beta);
    arrays = std::move(next);
  }
  wind_result(arrays, options);
  result_into(std::move(arrays), std::move(carried), origins, refined);
  return refined;
}

Refined refine_with_colours(const Mesh& mesh, const Colours& colours, const RefineOptions& options) {
  return refine_with_colours(view_of(mesh), view_of(colours), options);
}

}  // namespace sqrt2
