#include "sqrt2/refine.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "library/arrays.h"
#include "sqrt2/error.h"
#include "subdivision/colours.h"
#include "subdivision/face_winding.h"
#include "subdivision/step_memory.h"
#include "subdivision/subdivide.h"
#include "subdivision/vertex_rules.h"

namespace sqrt2 {

namespace {

// Throws too_big_error, before any step is made, for a number of steps whose
// result could not be held, as the batch tool refuses it. `mesh` has its
// faces_for_vertex lists.
void refuse_impossible_steps(const MeshArrays& mesh, int steps) {
  std::string reason;
  if (const long long step = first_impossible_step(mesh, steps, reason))
    throw too_big_error("step " + std::to_string(step) + " of " + std::to_string(steps) + " would need " + reason);
}

void require_options(const RefineOptions& options) {
  if (options.steps < 0) throw mesh_error("steps must be 0 or more, not " + std::to_string(options.steps));
  if (!std::isfinite(options.alpha)) throw mesh_error("alpha must be a finite number");
  detail::require_threads(options.threads);
}

// The step's result, or too_big_error for the step it could not make.
MeshArrays made(std::optional<MeshArrays>&& next, int step, int steps) {
  if (!next)
    throw too_big_error("step " + std::to_string(step) + " of " + std::to_string(steps) + " could not be made");
  return std::move(*next);
}

// `mesh`'s arrays with the neighbour lists the step reads, the steps checked
// against what can be held.
MeshArrays arrays_for_steps(Mesh&& mesh, int steps) {
  MeshArrays arrays = detail::arrays_of(std::move(mesh));
  build_vertex_maps(arrays);
  refuse_impossible_steps(arrays, steps);
  // The step derives the faces of each vertex itself.
  arrays.faces_for_vertex = GroupedLists();
  return arrays;
}

// The last step's faces as the options ask: turned back to the input's
// winding after an odd number of steps, unless the viewer's order is asked.
// Done once, on the result, so the steps and their lists stay the step's.
void wind_result(MeshArrays& arrays, const RefineOptions& options) {
  if (!options.viewer_order && steps_turn_faces(options.steps)) reverse_faces(arrays.face_offsets, arrays.corners);
}

}  // namespace

Mesh refine(Mesh&& mesh, const RefineOptions& options) {
  require_options(options);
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

Mesh refine(const Mesh& mesh, const RefineOptions& options) { return refine(Mesh(mesh), options); }

Refined refine_with_colours(const Mesh& mesh, const Colours& colours, const RefineOptions& options) {
  require_options(options);
  detail::require_mesh(mesh);
  detail::require_colours(colours, vertex_count(mesh));
  Refined refined;
  refined.colours = colours;
  if (options.steps == 0) {
    refined.mesh = mesh;
    return refined;
  }
  const detail::CallThreads threads(options.threads);
  MeshArrays arrays = arrays_for_steps(Mesh(mesh), options.steps);
  VertexColours carried = detail::internal_colours(colours);
  const float alpha = options.alpha, beta = beta_for_alpha(alpha);
  std::vector<VertexOrigin> origins;
  for (int step = 1; step <= options.steps; ++step) {
    // the colours follow the new vertices' origins, read from the old mesh
    MeshArrays next = made(::refine(arrays, alpha, beta, &origins), step, options.steps);
    if (carried.channels > 0) carried = refined_colours(arrays, carried, origins, alpha, beta);
    arrays = std::move(next);
  }
  wind_result(arrays, options);
  refined.mesh = detail::mesh_of(std::move(arrays));
  refined.colours = detail::public_colours(std::move(carried));
  refined.origins.reserve(origins.size());
  for (const VertexOrigin& origin : origins)
    refined.origins.push_back({static_cast<Origin::Kind>(origin.kind), origin.index, origin.other});
  return refined;
}

}  // namespace sqrt2
