#pragma once

// The flat arrays of a Model record, lists and all, for tests that hold the
// flat forms of the reader, the step and the writer to the record's.

#include "model/model.h"
#include "model/neighbour_lists.h"
#include "sqrt2/mesh.h"

// The flat arrays of `model` and their lists. Returns false, leaving `mesh`
// and `lists` unspecified, when
// a face record does not hold its count, a count is negative, a corner names
// no vertex, a vertex has other than three coordinates, or a map names a key
// or a neighbour outside the vertex list.
bool arrays_from_model(const Model& model, sqrt2::Mesh& mesh, NeighbourLists& lists);
