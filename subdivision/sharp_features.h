#pragma once

// The step with sharp features: boundaries refined as curves or kept, pinned
// corners and sharp edges (creases). The plain step (subdivide.h) makes the
// result, splitting the quad of every sharp edge in two in its own quad loop
// (refine_split), and links it; the rules below then place again the
// vertices they concern. Notation: v
// an old vertex, a and b the far ends of its two sharp-or-open edges, M_f the
// middle of face f. All in float, each operation rounded in the order given
// in sharp_features.cpp; the same bytes on any number of threads.
//
// - Boundary: legacy is the plain step; smooth counts open edges as sharp (an
//   old vertex of two open edges goes to (6v + a + b) / 8, open-edge middles
//   stay (a + b) / 2, the cubic B-spline of the boundary); fixed keeps every
//   vertex of an open edge in place.
// - Corners (decided on the input level, carried to the moved copies; new
//   vertices are never corners): none; valence2, every boundary vertex of one
//   face; angle, also a boundary vertex whose two open edges meet at less than
//   the given degrees. Given corners are pinned too. A vertex of more than two
//   open-or-sharp edges, or whose faces are no disc or half-disc (counted: as
//   many edges as faces, or two open edges and one edge more than faces), is
//   pinned whatever the option.
// - A sharp interior edge (a, b), face f walking from a to b and g across,
//   gives the quads (a', M_f, b', m) and (b', M_g, a', m) instead of
//   (a', M_f, b', M_g), m = (a + b) / 2 a new vertex numbered after all the
//   plain step's, in the order of the quads; the second quad follows the
//   first. Marks on open edges, on pairs that are no edge or of a vertex to
//   itself are not read. A vertex of two sharp(-or-open, in smooth) edges goes
//   to (6v + a + b) / 8, of one (a dart) or none keeps the plain rule, of
//   three or more stays.
// - Semi-sharp: the next level's halves (a', m) and (m, b') get s - 1; an edge
//   with 0 < s < 1 places m at s (a + b) / 2 + (1 - s) (a + b + M_f + M_g) / 4;
//   a vertex whose rule changes from this step to the next (its edges of
//   s <= 1 no longer counted) takes w sharp + (1 - w) smooth, w the mean
//   sharpness of those edges, at most 1.
// - Crease angle (input level only): every interior edge whose faces'
//   normals (Newell's, in double) differ by more than the given degrees is
//   infinitely sharp.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/features.h"
#include "model/neighbour_lists.h"
#include "sqrt2/array.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"
#include "sqrt2/refine.h"
#include "subdivision/subdivide.h"

enum class BoundaryMode { legacy, smooth, fixed };

struct CornerChoice {
  enum Kind { none, valence2, angle } kind = none;
  float degrees = 0.0f;  // for angle
};

struct FeatureOptions {
  BoundaryMode boundary = BoundaryMode::legacy;
  CornerChoice corners;
  float crease_degrees = -1.0f;  // negative: no crease angle
};

// Whether the options or the features ask for anything beyond the plain step.
// When not, callers take the plain step, whose bytes are today's.
bool features_asked(const FeatureOptions& options, const Features& features);

// How a moved vertex is placed: by the plain step, in place, or by the crease
// rule from old vertices a and b (-1 for the other kinds).
struct VertexRule {
  enum Kind { plain, pinned, crease } kind;
  int a;
  int b;
};

// A vertex of the result that the features place, by its new index: a moved
// copy of old vertex `old` (w sharp + (1 - w) smooth; w = 1 is the sharp rule
// alone), or the middle of the sharp edge from `old` to `other` (across the
// new middles face_middle and across_middle, sharpness s). The fields a kind
// does not read are -1 (0 for s). No defaults, so that an array of rules is
// sized without being written.
struct FeatureRule {
  int vertex;
  bool middle;
  int old;
  int other;
  VertexRule sharp, smooth;
  float weight;
  int face_middle, across_middle;
  float sharpness;
};

// What a step with features gives: the mesh, the features of its level, where
// each new vertex comes from (a sharp edge's middle as an edge middle) and the
// rules of the vertices the features place.
struct FeatureStep {
  sqrt2::Mesh mesh;
  Features features;
  std::vector<sqrt2::Origin> origins;
  sqrt2::array<FeatureRule> rules;
};

// One step of `mesh` (its direct and non-direct lists as the plain step reads
// them) with `features` of its level; `input_level` decides the corners and
// the crease angle. The result's three lists go into `next_lists` when given
// (other lists than `lists`), the origins into the result only when
// `keep_origins` (feature_colours reads them). Nullopt where the plain step
// refuses the mesh.
std::optional<FeatureStep> refine_with_features(const sqrt2::MeshView& mesh, const NeighbourLists& lists, float alpha,
                                                float beta, const FeatureOptions& options, const Features& features,
                                                bool input_level, NeighbourLists* next_lists, bool keep_origins);

// The colours of a step's result, by the weights of its positions: the plain
// step's colours (colours.h), then the features' rules channel by channel.
sqrt2::Colours feature_colours(const sqrt2::MeshView& mesh, const NeighbourLists& lists,
                               const sqrt2::ColoursView& colours, const FeatureStep& step, float alpha, float beta);

// The interior edges a step splits, by sharpness: each sharpness once,
// ascending, with how many edges have it (step_memory.h carries them on).
using SharpEdgeCounts = std::vector<std::pair<float, long long>>;

// The interior edges the step of `mesh` with `features` splits: those of the
// quads it marks sharp, by the first mark of their pair or, on the input
// level, by the crease angle. Read in place; empty when nothing is split.
SharpEdgeCounts split_edge_counts(const sqrt2::MeshView& mesh, const FeatureOptions& options,
                                  const Features& features, bool input_level);

// Every item of `features` that does not fit `mesh`, in item order (read in
// place).
std::vector<FeatureMisfit> feature_misfits(const sqrt2::MeshView& mesh, const Features& features);

// The first item of `features` that does not fit `mesh`: an edge index
// (0 .. edges - 1) or edges + a corner's index, -1 when all fit; `cause` says
// why ("vertex 7 is outside the 6 vertices", "3 5 is no edge of the mesh").
long long first_misfit(const sqrt2::MeshView& mesh, const Features& features, std::string& cause);
