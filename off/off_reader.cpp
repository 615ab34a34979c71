#include "off/off_reader.h"

#include <utility>

#include "model/neighbour_lists.h"
#include "off/off_lines.h"
#include "off/off_text.h"
#include "parallel/parallel.h"

namespace {

using namespace off_text;

// Fills `mesh`, which starts empty.
bool parse(std::string_view text, sqrt2::Mesh& mesh, sqrt2::off_error* error) {
  Cursor cursor{text.data(), text.data() + text.size(), 0};
  std::string_view line;

  // header
  if (!next_line(cursor, line) || line != "OFF") return fail(error, 1, "first line is not \"OFF\"");
  if (!next_line(cursor, line)) return fail(error, 2, "no counts line");
  int vertex_count = 0, face_count = 0;
  if (!off_lines::read_counts(line, {}, 2, vertex_count, face_count, error)) return false;

  // vertex and face lines, on several threads when there are many; a fault
  // is named by the reading on one, which finds the first
  const long long lines_needed = static_cast<long long>(vertex_count) + face_count;
  if (parallel::thread_count() > 1 && lines_needed >= 2 * parallel::elements_per_thread()) {
    if (off_lines::read_lines_in_pieces(cursor.next, cursor.end, vertex_count, face_count, mesh)) return true;
    mesh = sqrt2::Mesh();
  }
  // Every line is data, and running out of them is refused as fewer lines.
  const off_lines::LineRules rules{false, "fewer lines than the counts announce",
                                   "fewer lines than the counts announce", 2};
  return off_lines::read_lines(cursor, vertex_count, face_count, rules, {}, mesh, error);
}

// The record of `mesh`, with its adjacency in the order the pairs are first met.
Model model_of(sqrt2::Mesh&& mesh) {
  NeighbourLists lists = build_neighbour_lists(view_of(mesh));
  return model_from_arrays(std::move(mesh), std::move(lists));
}

}  // namespace

std::optional<sqrt2::Mesh> parse_off_arrays(std::string_view text, sqrt2::off_error* error) {
  sqrt2::Mesh mesh;
  if (!parse(text, mesh, error)) return std::nullopt;
  return mesh;
}

std::optional<Model> parse_off(std::string_view text, sqrt2::off_error* error) {
  std::optional<sqrt2::Mesh> mesh = parse_off_arrays(text, error);
  if (!mesh) return std::nullopt;
  return model_of(std::move(*mesh));
}

std::optional<sqrt2::Mesh> read_off_arrays(const std::string& file_name, sqrt2::off_error* error) {
  std::string reason;
  const std::optional<files::TextBuffer> text = files::read_text_buffer(file_name, &reason);
  if (!text) return fail(error, 0, reason), std::nullopt;
  return parse_off_arrays(files::text_of(*text), error);
}

std::optional<Model> read_off_file(const std::string& file_name, sqrt2::off_error* error) {
  std::optional<sqrt2::Mesh> mesh = read_off_arrays(file_name, error);
  if (!mesh) return std::nullopt;
  return model_of(std::move(*mesh));
}
