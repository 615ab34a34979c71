/*
 * Guards the library's calls and prepares their input. The checks walk the caller's arrays, change
 * nothing and throw at the first fault, so they must run before code that indexes with those
 * arrays; the conversions rely on that and test nothing themselves. The thread count is the one
 * piece of state touched here, set for a scope and put back at its end.
 */
#include "library/arrays.h"

#include <algorithm>
#include <climits>
#include <string>

#include "parallel/parallel.h"
#include "sqrt2/error.h"

namespace sqrt2::detail {

// The order of the tests matters: each leans on the ones before it, so nothing is indexed or
// narrowed to int before its bounds are known.
void require_mesh(const MeshView& mesh) {
  if (mesh.positions.size() % 3 != 0)
    throw mesh_error("positions hold " + std::to_string(mesh.positions.size()) + " values, not three per vertex");
  if (mesh.positions.size() / 3 > static_cast<std::size_t>(INT_MAX)) throw mesh_error("more vertices than an int counts");
  if (mesh.face_offsets.empty() || mesh.face_offsets[0] != 0) throw mesh_error("face_offsets does not start at 0");
  if (mesh.face_offsets.size() - 1 > static_cast<std::size_t>(INT_MAX) ||
      mesh.corners.size() > static_cast<std::size_t>(INT_MAX))
    throw mesh_error("more faces or corners than an int counts");
  const std::size_t faces = mesh.face_offsets.size() - 1;
  for (std::size_t f = 0; f < faces; ++f) {
    // Taken in long long, since unchecked offsets can lie too far apart for an int difference, as
    // from 2147483647 to -5.
    const long long size = static_cast<long long>(mesh.face_offsets[f + 1]) - mesh.face_offsets[f];
    if (size < 3)
      throw mesh_error("face " + std::to_string(f) + " has " + std::to_string(size) +
                       " corners; a face has three or more");
  }
  if (static_cast<std::size_t>(mesh.face_offsets[faces]) != mesh.corners.size())
    throw mesh_error("face_offsets ends at " + std::to_string(mesh.face_offsets[faces]) + ", not at the " +
                     std::to_string(mesh.corners.size()) + " corners");
  const int vertices = vertex_count(mesh);
  const auto outside = std::find_if(mesh.corners.begin(), mesh.corners.end(),
                                    [vertices](int corner) { return corner < 0 || corner >= vertices; });
  if (outside != mesh.corners.end()) {
    const std::size_t at = static_cast<std::size_t>(outside - mesh.corners.begin());
    // The offsets ascend from 0 by now, so the face is the one before the first offset above the
    // index: with offsets 0 4 7, index 4 finds 7 at place 2, hence face 1.
    const std::size_t face =
        static_cast<std::size_t>(std::upper_bound(mesh.face_offsets.begin(), mesh.face_offsets.end(), at) -
                                 mesh.face_offsets.begin()) - 1;
    throw mesh_error("face " + std::to_string(face) + " names vertex " + std::to_string(*outside) + " of " +
                     std::to_string(vertices));
  }
}

void require_colours(const ColoursView& colours, int vertices) {
  if (colours.channels == 0) return;
  if (colours.channels != 3 && colours.channels != 4)
    throw mesh_error("colours have " + std::to_string(colours.channels) + " channels, not 3 or 4");
  // Multiplied as size_t, since 4 channels of 600000000 vertices make 2400000000 values, more than
  // an int holds.
  if (colours.values.size() != static_cast<std::size_t>(colours.channels) * static_cast<std::size_t>(vertices))
    throw mesh_error("colours hold " + std::to_string(colours.values.size()) + " values, not " +
                     std::to_string(colours.channels) + " for each of " + std::to_string(vertices) + " vertices");
}

void require_threads(int threads) {
  if (threads < 0) throw mesh_error("threads must be 1 or more, or 0 for every core, not " + std::to_string(threads));
  if (threads > parallel::most_threads)
    throw mesh_error("threads must be at most " + std::to_string(parallel::most_threads) + ", not " +
                     std::to_string(threads));
}

Mesh copied_mesh_of(const MeshView& mesh) {
  Mesh copy;
  copy.positions.assign(mesh.positions.begin(), mesh.positions.end());
  copy.face_offsets.assign(mesh.face_offsets.begin(), mesh.face_offsets.end());
  copy.corners.assign(mesh.corners.begin(), mesh.corners.end());
  return copy;
}

Features features_of(const std::vector<int>& edges, const std::vector<float>& sharpness,
                     const std::vector<int>& corners) {
  Features features;
  // An odd index left at the end is dropped, so callers must check for whole pairs first.
  for (std::size_t k = 0; k + 1 < edges.size(); k += 2) {
    SharpEdge edge{edges[k], edges[k + 1]};
    if (!sharpness.empty()) edge.sharpness = sharpness[k / 2];
    features.edges.push_back(edge);
  }
  features.corners = corners;
  return features;
}

CallThreads::CallThreads(int threads)
    : before(parallel::set_thread_count(threads > 0 ? threads : parallel::usable_cores())) {}

// Runs also when the call throws.
CallThreads::~CallThreads() { parallel::set_thread_count(before); }

}  // namespace sqrt2::detail
