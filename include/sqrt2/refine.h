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
};

// Where a vertex of a step's result comes from: the middle of old face
// `index`, the moved copy of old vertex `index`, or the middle of the open
// edge from old vertex `index` to `other`.
struct Origin {
  enum Kind { face_middle, moved_vertex, edge_middle } kind = face_middle;
  int index = -1;
  int other = -1;
};

// `options.steps` steps of `mesh`: per step one middle vertex per face, one
// moved copy per used vertex, one quad per edge (an open edge's quad gets a
// new vertex at its middle), each step's neighbour lists made as the batch
// tool makes them, so writing the result gives the tool's bytes (with
// options.viewer_order those of its --viewer-order, the viewer's). The same
// result on any number of threads. Throws mesh_error for arrays that are no
// mesh or options out of range, too_big_error for steps that could not be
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
struct Refined {
  Mesh mesh;
  Colours colours;
  std::vector<Origin> origins;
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
