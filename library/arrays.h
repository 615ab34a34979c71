#pragma once

// The library's pieces between its public types and the arrays the reader,
// the step, the check and the writer work on.

#include <mutex>

#include "model/mesh_arrays.h"
#include "model/vertex_colours.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"

namespace sqrt2::detail {

// Throws mesh_error naming the first way in which `mesh` is no mesh as
// sqrt2/mesh.h defines one.
void require_mesh(const MeshView& mesh);
inline void require_mesh(const Mesh& mesh) { require_mesh(view_of(mesh)); }

// Throws mesh_error unless `colours` has 0, 3 or 4 channels and one colour
// per vertex of a mesh of `vertices` vertices (or no channels).
void require_colours(const ColoursView& colours, int vertices);

// Throws mesh_error for a thread count below 0.
void require_threads(int threads);

// The arrays of `mesh`, taken over (its lists left empty), and back.
MeshArrays arrays_of(Mesh&& mesh);
Mesh mesh_of(MeshArrays&& arrays);
// A Mesh holding a copy of the arrays of `mesh`.
Mesh copied_mesh_of(const MeshView& mesh);

VertexColours internal_colours(const Colours& colours);
Colours public_colours(VertexColours&& colours);

// Lets the loops of the calling function run on `threads` threads (0: the
// cores the process may run on) until the lock it returns is released. The
// thread count is the whole process's, so calls that run loops take turns.
std::unique_lock<std::mutex> use_threads(int threads);

}  // namespace sqrt2::detail
