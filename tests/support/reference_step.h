#pragma once

// The step as its algorithm is written, slow and plain, to hold the fast step
// to: ordered maps as working structures, the face across found by walking
// the faces of one end with a search in those of the other, the duplicate
// test over the faces of t1, linking with a search in the list. With this
// system's rules for an open edge (a new vertex at the mean of its ends as
// t4) and for an edge from a vertex to itself (no quad). Reads the record's
// own faces_for_vertex, so it takes records made by the reader or the step.

#include "model/model.h"

Model reference_step(const Model& in, float alpha, float beta);
