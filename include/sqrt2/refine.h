#pragma once

// Refining a mesh by steps of sqrt(2) subdivision.

#include <vector>

#include "sqrt2/export.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"

namespace sqrt2 {

struct RefineOptions {
  int steps = 1;        // 0 or more; 0 gives the mesh as it is
  float alpha = 0.5f;   // weight of the direct neighbours; beta = 0.5 - alpha (in double, then float)
  int threads = 0;      // 1 or more; 0: every core the process may run on
  // false: faces wound as the input's (after an odd number of steps each
  // face's corners c0 c1 c2 c3 are given as c0 c3 c2 c1); true: the step's
  // own order, the viewer's, which turns every face over at each step
  bool viewer_order = false;

  // Sharp features; none of them asked (legacy, automatic corners, no creases,
  // no crease angle) gives the plain step, bit for bit.
  // boundary: legacy, the plain step; smooth, the boundary refined as a cubic
  // B-spline curve (an old vertex of two open edges goes to (6v + a + b) / 8);
  // fixed, every vertex of an open edge stays.
  enum class Boundary { legacy, smooth, fixed } boundary = Boundary::legacy;
  // corners, pinned, decided on the input and carried to the moved copies:
  // automatic is valence2 with smooth, none otherwise; valence2, every
  // boundary vertex of one face; angle, also a boundary vertex whose two open
  // edges meet at less than corner_angle degrees.
  enum class Corners { automatic, none, valence2, angle } corners = Corners::automatic;
  float corner_angle = 0.0f;
  // sharp edges: vertex pairs i j at 2k, 2k + 1, each an edge of the mesh;
  // their sharpness (one per pair, or none: every one infinite), a finite s
  // sharp for s steps; pinned vertices; the crease angle in degrees (negative:
  // none), every interior edge whose faces' normals differ by more is sharp.
  std::vector<int> crease_edges;
  std::vector<float> crease_sharpness;
  std::vector<int> corner_vertices;
  float crease_angle = -1.0f;
};

// Where a vertex of a step's result comes from: the middle of old face
// `index`, the moved copy of old vertex `index`, or the middle of the open
// edge from old vertex `index` to `other`.
struct Origin {
  enum Kind { face_middle, moved_vertex, edge_middle } kind = face_middle;
  int index = -1;
  int other = -1;
};

// `options.steps` steps of `mesh` (with the sharp features the options ask
// for, whose rules the README gives): per step one middle vertex per face, one
// moved copy per used vertex, one quad per edge (an open edge's quad gets a
// new vertex at its middle), each step's neighbour lists made as the batch
// tool makes them, so writing the result gives the tool's bytes (with
// options.viewer_order those of its --viewer-order, the viewer's). The same
// result on any number of threads. Throws mesh_error for arrays that are no
// mesh, options out of range or a crease pair that is no edge, too_big_error for steps that could not be
// held.
SQRT2_API Mesh refine(const Mesh& mesh, const RefineOptions& options = {});

// The same of arrays the caller holds, read in place by the first step
// (nothing of them is copied but for 0 steps, which give a copy).
SQRT2_API Mesh refine(const MeshView& mesh, const RefineOptions& options = {});

// The same taking `mesh` over: its arrays are freed as the first step has
// read them, so the input and the result are not held side by side.
SQRT2_API Mesh refine(Mesh&& mesh, const RefineOptions& options = {});

// What refine_with_colours gives: the mesh, its vertex colours, and where
// each vertex of the last step's result comes from in the level before.
// With sharp features, the creases of the last level as the options give
// them (pairs, sharpness, pinned vertices), so that a later call goes on with
// the same features.
struct Refined {
  Mesh mesh;
  Colours colours;
  std::vector<Origin> origins;
  std::vector<int> crease_edges;
  std::vector<float> crease_sharpness;
  std::vector<int> corner_vertices;
};

// refine, also carrying `colours` (one per vertex of `mesh`, or none) through
// every step with the rules and weights of the positions, unrounded; the
// origins are those of the last step (none for 0 steps).
SQRT2_API Refined refine_with_colours(const Mesh& mesh, const Colours& colours, const RefineOptions& options = {});
// The same of arrays and colours the caller holds, read in place by the first
// step.
SQRT2_API Refined refine_with_colours(const MeshView& mesh, const ColoursView& colours,
                                      const RefineOptions& options = {});

}  // namespace sqrt2
