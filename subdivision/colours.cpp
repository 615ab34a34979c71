/*
 * Walks the origins of a refined mesh and writes one colour per new vertex at the same index, so
 * the result lines up with the vertices those origins describe. The origin's kind picks the rule:
 * corners of a face, an old vertex with its two neighbour lists, or the two ends of an edge. The
 * rules fetch old colours through one lookup, which hands out pointers into the caller's values
 * without copying them.
 */
#include "subdivision/colours.h"

#include <cstddef>

#include "subdivision/vertex_rules.h"

namespace {

// Four zeros, not three, because the second pass reads from index 1 to index 3.
const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The list of `v` in `lists`, empty for a vertex without one.
struct Span {
  const int* first;
  int size;
};
Span list_of(const GroupedLists& lists, int v) {
  if (v < 0 || v >= key_count(lists)) return {nullptr, 0};
  const int begin = lists.offsets[static_cast<std::size_t>(v)], end = lists.offsets[static_cast<std::size_t>(v) + 1];
  return {lists.values.data() + begin, end - begin};
}

}  // namespace

sqrt2::Colours refined_colours(const sqrt2::MeshView& mesh, const NeighbourLists& lists,
                               const sqrt2::ColoursView& colours, const std::vector<sqrt2::Origin>& origins,
                               float alpha, float beta) {
  sqrt2::Colours refined;
  refined.channels = colours.channels;
  refined.integers = colours.integers;
  const int channels = colours.channels;
  // Other channel counts give a result with no values, only the channels and form set above.
  if (channels != 3 && channels != 4) return refined;
  const float* values = colours.values.data();
  const GroupedLists& direct_neighbours = lists.direct_neighbours;
  const GroupedLists& non_direct_neighbours = lists.non_direct_neighbours;
  const int vertices = vertex_count(mesh);
  std::vector<float>& result = refined.values;
  result.assign(origins.size() * static_cast<std::size_t>(channels), 0.0f);
  // The colour of an old vertex; one outside the vertices reads as black, as
  // the step reads such a position as the origin.
  auto colour_of = [&](int v) {
    return v >= 0 && v < vertices ? values + static_cast<std::size_t>(v) * channels : black;
  };
  for (std::size_t n = 0; n < origins.size(); ++n) {
    const sqrt2::Origin& origin = origins[n];
    float* out = result.data() + n * static_cast<std::size_t>(channels);
    // The rules work on three values: channels 0-2, then 1-3 for the fourth.
    for (int shift = 0; shift + 3 <= channels; ++shift) {
      float three[3];
      if (origin.kind == sqrt2::Origin::face_middle) {
        const int first = mesh.face_offsets[static_cast<std::size_t>(origin.index)];
        const int count = mesh.face_offsets[static_cast<std::size_t>(origin.index) + 1] - first;
        const int* face = mesh.corners.data() + first;
        mean_of_corners(
            count, [&](int k) { return colour_of(face[k]) + shift; }, three);
      } else if (origin.kind == sqrt2::Origin::moved_vertex) {
        const Span direct = list_of(direct_neighbours, origin.index);
        const Span non_direct = list_of(non_direct_neighbours, origin.index);
        // The lists go in as stored, since float sums depend on the order of their terms.
        moved_position(alpha, beta, colour_of(origin.index) + shift, direct.first, direct.size, non_direct.first,
                       non_direct.size, [&](int v) { return colour_of(v) + shift; }, three);
      } else {
        const int ends[2] = {origin.index, origin.other};
        mean_of_corners(
            2, [&](int k) { return colour_of(ends[k]) + shift; }, three);
      }
      // With four channels the second pass works out channels 1, 2 and 3 again; 1 and 2 are
      // already written, so only its last value, channel 3, is kept.
      if (shift == 0) {
        out[0] = three[0], out[1] = three[1], out[2] = three[2];
      } else {
        out[3] = three[2];
      }
    }
  }
  return refined;
}
