// libFuzzer target: OFF text through what the subdivide-and-save key does:
// read, two subdivision steps, write, and read the written text again. Small
// inputs only (a few kB, a few hundred corners), so that two steps stay fast.
// Whatever mesh the reader accepts, open, non-manifold or oddly wound, the
// steps must not crash, must give faces of valid corners and exactly what the
// reference step gives (tests/support/reference_step.h), and the saved text
// must read back to the same faces.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "model/neighbour_lists.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "subdivision/subdivide.h"
#include "subdivision/vertex_rules.h"
#include "support/mesh_invariants.h"
#include "support/reference_step.h"
#include "support/refined.h"
#include "support/same_mesh.h"

namespace {

constexpr std::size_t max_input_bytes = 4096;
constexpr std::size_t max_corners = 400;

// The weights the viewer offers: the default 0.5 / 0 and the four presets.
constexpr float alphas[] = {0.5f, 0.4f, 0.3f, 0.2f, 0.1f};

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_pipeline: %s: %s\n", what, detail.c_str());
  std::abort();
}

using mesh_invariants::bit_identical;

// One step of the record; the reader's meshes are never refused at this size.
Model step(const Model& m, float alpha) {
  std::optional<Model> result = refine(m, alpha, beta_for_alpha(alpha));
  if (!result) fail("step", "a mesh the reader accepted was refused");
  return std::move(*result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input_bytes) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<Model> model = parse_off(text);
  if (!model) return 0;
  std::size_t corners = 0;
  for (const std::vector<int>& face : model->faces) corners += face.size() - 1;
  if (corners > max_corners) return -1;

  const float alpha = alphas[size % 5];
  const Model once = step(*model, alpha);
  // The flat step, as the batch tool takes it, gives the same mesh.
  const sqrt2::Mesh input = *parse_off_arrays(text);
  NeighbourLists flat_lists;
  std::optional<sqrt2::Mesh> flat =
      refine(view_of(input), build_neighbour_lists(view_of(input)), alpha, beta_for_alpha(alpha), &flat_lists);
  if (!flat) fail("flat step", "a mesh the reader accepted was refused");
  if (format_off(view_of(*flat)) != format_off(once)) fail("flat step", "text differs from the record's step");
  if (!bit_identical(model_from_arrays(std::move(*flat), std::move(flat_lists)), once))
    fail("flat step", "record differs from the record's step");
  if (!bit_identical(reference_step(*model, alpha, beta_for_alpha(alpha)), once))
    fail("first step", "differs from the reference step");
  std::string problem = mesh_invariants::face_problems(once, 3);
  if (!problem.empty()) fail("first step", problem);
  const Model twice = step(once, alpha);
  if (!bit_identical(reference_step(once, alpha, beta_for_alpha(alpha)), twice))
    fail("second step", "differs from the reference step");
  problem = mesh_invariants::face_problems(twice, 3);
  if (!problem.empty()) fail("second step", problem);

  // A closed mesh the step reads as meant must keep the counts and the rules
  // of the record: V + F vertices, one quad per edge.
  if (mesh_invariants::closed_mesh_problems(model->faces).empty()) {
    const std::size_t used = model->faces_for_vertex.size();
    const std::size_t edges = mesh_invariants::edge_uses(model->faces).size();
    if (once.vertices.size() != used + model->faces.size() || once.faces.size() != edges)
      fail("closed mesh", "wrong counts after one step");
    problem = mesh_invariants::adjacency_problems(once);
    if (!problem.empty()) fail("closed mesh, first step", problem);
  }

  sqrt2::off_error error;
  const std::optional<Model> saved = parse_off(format_off(twice), &error);
  if (!saved) fail("saved text not readable", error.cause);
  if (saved->faces != twice.faces || saved->vertices.size() != twice.vertices.size())
    fail("saved text reads back differently", "");
  return 0;
}
