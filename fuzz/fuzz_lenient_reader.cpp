// libFuzzer target: any bytes as the lenient reader's input, text or binary.
// It must not crash, and a mesh it accepts must be one the rest of the
// program can trust: faces of at least three valid corners and the three
// maps exactly as the reader's plain rule builds them, written in the
// viewer's dialect and read back by the viewer's reader as the same mesh.
// A text that the viewer's reader reads and that holds no '#' reads the same
// here; a text it refuses gets a cause with a reason.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "off/off_diagnosis.h"
#include "off/off_lenient_reader.h"
#include "off/off_reader.h"
#include "off/off_writer.h"
#include "support/mesh_invariants.h"
#include "support/same_mesh.h"

namespace {

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_lenient_reader: %s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sqrt2::off_error error;
  std::optional<sqrt2::Mesh> mesh = parse_off_lenient(text, &error);

  // the viewer's dialect, as the tool reads it, reads the same, or its refusal gets a cause
  sqrt2::off_error strict_error;
  const std::optional<sqrt2::Mesh> strict = parse_off_strict(text, &strict_error);
  if (strict && text.find('#') == std::string_view::npos) {
    if (!mesh) fail("the viewer's dialect refused", error.cause);
    if (!same_mesh(*mesh, *strict)) fail("the viewer's dialect read otherwise", "");
  }
  if (!strict && strict_error.cause.empty()) fail("a cause without a reason", "");

  if (!mesh) {
    if (error.cause.empty()) fail("refused without a reason", "");
    return 0;
  }
  const sqrt2::Mesh arrays = *mesh;
  const NeighbourLists lists = build_neighbour_lists(view_of(arrays));
  const Model model = model_from_arrays(std::move(*mesh), NeighbourLists(lists));
  std::string problem = mesh_invariants::face_problems(model, 3);
  if (problem.empty()) problem = mesh_invariants::reader_order_problems(model);
  if (!problem.empty()) fail("accepted mesh breaks the rules", problem);

  // Written in the viewer's dialect, it reads back as the same faces and maps.
  const std::optional<sqrt2::Mesh> again = parse_off_arrays(format_off(model), &error);
  if (!again) fail("written text not readable", error.cause);
  const NeighbourLists again_lists = build_neighbour_lists(view_of(*again));
  if (again->corners != arrays.corners || again->face_offsets != arrays.face_offsets ||
      again->positions.size() != arrays.positions.size() ||
      !same_lists(again_lists.direct_neighbours, lists.direct_neighbours) ||
      !same_lists(again_lists.non_direct_neighbours, lists.non_direct_neighbours))
    fail("round trip changed the mesh", "");
  return 0;
}
