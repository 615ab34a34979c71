#pragma once

// The library's checks of its callers' arrays and options, and the threads of
// a call.

#include <vector>

#include "model/features.h"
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

// Throws mesh_error for a thread count below 0 or above parallel::most_threads.
void require_threads(int threads);

// A Mesh holding a copy of the arrays of `mesh`.
Mesh copied_mesh_of(const MeshView& mesh);

// The sharp features of flat arrays: edges as vertex pairs, one sharpness per
// edge or none (every edge infinitely sharp), pinned corner vertices.
Features features_of(const std::vector<int>& edges, const std::vector<float>& sharpness,
                     const std::vector<int>& corners);

// The loops of the calling thread on `threads` threads (0: the cores the
// process may run on) for as long as it lives, the count before put back
// then. Each loop starts no more threads than its pieces, which are cut by
// the number of elements (parallel::elements_per_thread), so a small mesh
// runs on the calling thread alone. The count is the calling thread's own:
// calls from several threads run at once.
struct CallThreads {
  explicit CallThreads(int threads);
  ~CallThreads();
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;
  int before;
};

}  // namespace sqrt2::detail
