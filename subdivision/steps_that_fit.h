#pragma once

// How far a mesh of flat arrays can be refined, and how much text a stream
// may bring, from one estimate of a run that never builds the record (the
// batch tool, the library), so both are refused before any work.

#include <cstddef>
#include <string>

#include "model/mesh_arrays.h"

// The weight of the non-direct neighbours for `alpha`: 0.5 - alpha, worked
// out in double from the float and rounded to float, as the viewer sets it.
float beta_for_alpha(float alpha);

// The first of `steps` steps whose result could not be held (more vertices
// or faces than an int counts, or more memory than the machine has), with
// `reason` saying which; 0 when all can. `mesh` has its faces_for_vertex lists.
long long first_impossible_step(const MeshArrays& mesh, long long steps, std::string& reason);

// The most characters a stream may bring for a run of `steps` steps: the
// largest text whose densest mesh, read and then refined, fits the memory
// this process can still get, with the text beside it.
std::size_t stream_cap_bytes(long long steps);
