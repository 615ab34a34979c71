#include "sqrt2/refine.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "library/arrays.h"
#include "sqrt2/error.h"
#include "subdivision/colours.h"
#include "subdivision/subdivide.h"

namespace sqrt2 {

namespace {

// Sizes of a mesh as the steps change them.
struct Counts {
  long long used_vertices;  // vertices that are a corner of some face
  long long faces;
  long long corners;
};

Counts counts_of(const MeshArrays& mesh) {
  Counts counts{0, face_count(mesh), static_cast<long long>(mesh.corners.size())};
  const auto& offsets = mesh.faces_for_vertex.offsets;
  for (std::size_t v = 0; v + 1 < offsets.size(); ++v) counts.used_vertices += offsets[v + 1] > offsets[v];
  return counts;
}

// After one step of a closed mesh: a vertex per used vertex and per face, a
// quad per edge (half the corners). An open mesh gives a few more.
Counts after_step(const Counts& counts) {
  const long long quads = counts.corners / 2;
  return {counts.used_vertices + counts.faces, quads, 4 * quads};
}

// Memory of a step, about, per result vertex and quad: the batch tool's
// estimate (the input's arrays, the step's working arrays and the result's
// side by side; measured 107 to 141 bytes per vertex and quad, taken as 160).
double step_bytes(const Counts& result) {
  return 75.0 * static_cast<double>(result.used_vertices) + 85.0 * static_cast<double>(result.faces);
}

double physical_memory_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page_size = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && page_size > 0 ? static_cast<double>(pages) * static_cast<double>(page_size) : 0.0;
}

// Throws too_big_error, before any step is made, for a number of steps whose
// result could not be held, as the batch tool refuses it. `mesh` has its
// faces_for_vertex lists.
void refuse_impossible_steps(const MeshArrays& mesh, int steps) {
  const double memory = physical_memory_bytes();
  Counts counts = counts_of(mesh);
  for (int step = 1; step <= steps; ++step) {
    counts = after_step(counts);
    std::string reason;
    if (counts.used_vertices > INT_MAX || counts.corners > INT_MAX) {
      reason = "more vertices or faces than an OFF file holds";
    } else if (memory > 0 && step_bytes(counts) > memory) {
      char text[160];
      std::snprintf(text, sizeof text, "about %.1f GB of memory, more than the %.1f GB of this machine",
                    step_bytes(counts) / 1e9, memory / 1e9);
      reason = text;
    }
    if (!reason.empty())
      throw too_big_error("step " + std::to_string(step) + " of " + std::to_string(steps) + " would need " + reason);
    if (counts.faces == 0) break;
  }
}

void require_options(const RefineOptions& options) {
  if (options.steps < 0) throw mesh_error("steps must be 0 or more, not " + std::to_string(options.steps));
  if (!std::isfinite(options.alpha)) throw mesh_error("alpha must be a finite number");
  detail::require_threads(options.threads);
}

// The weight of the non-direct neighbours, as the viewer derives it.
float beta_of(float alpha) { return static_cast<float>(0.5 - static_cast<double>(alpha)); }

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

}  // namespace

Mesh refine(Mesh&& mesh, const RefineOptions& options) {
  require_options(options);
  detail::require_mesh(mesh);
  if (options.steps == 0) return std::move(mesh);
  const auto threads = detail::use_threads(options.threads);
  MeshArrays arrays = arrays_for_steps(std::move(mesh), options.steps);
  // each step takes the mesh over and gives the next one; the last one builds
  // no neighbour lists, which nothing would read
  const float alpha = options.alpha, beta = beta_of(alpha);
  for (int step = 1; step <= options.steps; ++step)
    arrays = made(refine_arrays(std::move(arrays), alpha, beta, step < options.steps), step, options.steps);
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
  const auto threads = detail::use_threads(options.threads);
  MeshArrays arrays = arrays_for_steps(Mesh(mesh), options.steps);
  VertexColours carried = detail::internal_colours(colours);
  const float alpha = options.alpha, beta = beta_of(alpha);
  std::vector<VertexOrigin> origins;
  for (int step = 1; step <= options.steps; ++step) {
    // the colours follow the new vertices' origins, read from the old mesh
    MeshArrays next = made(refine_arrays(arrays, alpha, beta, &origins), step, options.steps);
    if (carried.channels > 0) carried = refined_colours(arrays, carried, origins, alpha, beta);
    arrays = std::move(next);
  }
  refined.mesh = detail::mesh_of(std::move(arrays));
  refined.colours = detail::public_colours(std::move(carried));
  refined.origins.reserve(origins.size());
  for (const VertexOrigin& origin : origins)
    refined.origins.push_back({static_cast<Origin::Kind>(origin.kind), origin.index, origin.other});
  return refined;
}

}  // namespace sqrt2
