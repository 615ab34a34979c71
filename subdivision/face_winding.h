#pragma once

// The winding of the step's result. Each edge's quad (its moved first end,
// its face's middle, its moved second end, the middle of the face across;
// subdivide.h) goes round against the face the edge comes from, so one step
// turns every face of a consistently wound mesh the other way and two steps
// turn it back. The viewer keeps the step's order; the batch tool and the
// library give their result wound as the input, turning its faces once, as
// they hand it out.

#include "sqrt2/array.h"

// Whether `steps` steps leave every face wound the other way from the input's.
inline bool steps_turn_faces(long long steps) { return steps % 2 != 0; }

// Reverses the corner order of every face, its first corner kept: corners
// c0 c1 c2 ... ck become c0 ck ... c2 c1 (a quad's c0 c1 c2 c3 becomes
// c0 c3 c2 c1). Assumes face_offsets runs from 0 to corners.size(), never
// decreasing. The same corners on any number of threads.
void reverse_faces(const sqrt2::array<int>& face_offsets, sqrt2::array<int>& corners);
