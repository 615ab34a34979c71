// libFuzzer target: any bytes as OFF text. The reader must not crash, and a
// text it accepts must give a mesh the rest of the program can trust: faces
// of at least three valid corners, the three maps exactly as the reader's
// plain rule builds them, a written text exactly as a default-formatted
// stream writes it, and the same faces again after writing and reading.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include "off/off_reader.h"
#include "off/off_writer.h"
#include "support/mesh_invariants.h"

namespace {

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz_reader: %s: %s\n", what, detail.c_str());
  std::abort();
}

// The saved text as a stream with its default settings writes it.
std::string stream_text(const Model& model) {
  std::ostringstream out;
  out << "OFF\n" << model.vertices.size() << ' ' << model.faces.size() << " 666\n";
  for (const std::vector<float>& v : model.vertices) out << v[0] << ' ' << v[1] << ' ' << v[2] << '\n';
  for (const std::vector<int>& face : model.faces) {
    out << face[0] << ' ';
    for (std::size_t k = 1; k < face.size(); ++k) out << face[k] << ' ';
    out << '\n';
  }
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sqrt2::off_error error;
  const std::optional<Model> model = parse_off(text, &error);
  if (!model) {
    if (error.cause.empty()) fail("refused without a reason", "");
    return 0;
  }
  std::string problem = mesh_invariants::face_problems(*model, 3);
  if (problem.empty()) problem = mesh_invariants::reader_order_problems(*model);
  if (!problem.empty()) fail("accepted mesh breaks the rules", problem);

  const std::string text_written = format_off(*model);
  if (text_written != stream_text(*model)) fail("written text differs from the stream's", "");
  const std::optional<Model> again = parse_off(text_written, &error);
  if (!again) fail("written text not readable", error.cause);
  if (again->faces != model->faces || again->vertices.size() != model->vertices.size())
    fail("round trip changed the mesh", "");
  return 0;
}
