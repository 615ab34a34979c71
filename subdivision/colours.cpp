#include "subdivision/colours.h"

#include <cstddef>

#include "subdivision/vertex_rules.h"

namespace {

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

VertexColours refined_colours(const MeshArrays& mesh, const VertexColours& colours,
                              const std::vector<VertexOrigin>& origins, float alpha, float beta) {
  VertexColours result;
  result.channels = colours.channels;
  result.integers = colours.integers;
  result.face_colours = colours.face_colours;
  if (colours.channels != 3 && colours.channels != 4) return result;
  result.values = refined_colours(view_of(mesh), mesh.direct_neighbours, mesh.non_direct_neighbours, colours.channels,
                                  colours.values.data(), origins, alpha, beta);
  return result;
}

std::vector<float> refined_colours(const sqrt2::MeshView& mesh, const GroupedLists& direct_neighbours,
                                   const GroupedLists& non_direct_neighbours, int channels, const float* values,
                                   const std::vector<VertexOrigin>& origins, float alpha, float beta) {
  std::vector<float> result;
  const int vertices = vertex_count(mesh);
  if (channels != 3 && channels != 4) return result;
  result.assign(origins.size() * static_cast<std::size_t>(channels), 0.0f);
  // The colour of an old vertex; one outside the vertices reads as black, as
  // the step reads such a position as the origin.
  auto colour_of = [&](int v) {
    return v >= 0 && v < vertices ? values + static_cast<std::size_t>(v) * channels : black;
  };
  for (std::size_t n = 0; n < origins.size(); ++n) {
    const VertexOrigin& origin = origins[n];
    float* out = result.data() + n * static_cast<std::size_t>(channels);
    // The rules work on three values: channels 0-2, then 1-3 for the fourth.
    for (int shift = 0; shift + 3 <= channels; ++shift) {
      float three[3];
      if (origin.kind == VertexOrigin::face_middle) {
        const int first = mesh.face_offsets[static_cast<std::size_t>(origin.index)];
        const int count = mesh.face_offsets[static_cast<std::size_t>(origin.index) + 1] - first;
        const int* face = mesh.corners.data() + first;
        mean_of_corners(
            count, [&](int k) { return colour_of(face[k]) + shift; }, three);
      } else if (origin.kind == VertexOrigin::moved_vertex) {
        const Span direct = list_of(direct_neighbours, origin.index);
        const Span non_direct = list_of(non_direct_neighbours, origin.index);
        moved_position(alpha, beta, colour_of(origin.index) + shift, direct.first, direct.size, non_direct.first,
                       non_direct.size, [&](int v) { return colour_of(v) + shift; }, three);
      } else {
        const int ends[2] = {origin.index, origin.other};
        mean_of_corners(
            2, [&](int k) { return colour_of(ends[k]) + shift; }, three);
      }
      if (shift == 0) {
        out[0] = three[0], out[1] = three[1], out[2] = three[2];
      } else {
        out[3] = three[2];
      }
    }
  }
  return result;
}
