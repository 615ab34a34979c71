#pragma once

// The sharp features of a mesh: edges marked sharp, each with its sharpness,
// and vertices pinned in place. What a side file of creases holds, what the
// step with features reads and what it hands on to the next level.

#include <limits>
#include <string>
#include <vector>

#include "sqrt2/array.h"

// The edge between vertices a and b (either order) with sharpness s: infinite
// for an infinitely sharp edge, which stays sharp at every level; a finite s
// is sharp for s steps (its halves have s - 1), 0 or less is smooth.
struct SharpEdge {
  int a = 0;
  int b = 0;
  float sharpness = std::numeric_limits<float>::infinity();
};

struct Features {
  sqrt2::array<SharpEdge> edges;
  std::vector<int> corners;  // pinned vertices, in the order given
};

// An item of features that does not fit a mesh: its index (edges first, then
// corners) and why ("vertex 7 is outside the 6 vertices", "3 5 is no edge of
// the mesh").
struct FeatureMisfit {
  long long item = -1;
  std::string cause;
};
