#include "model/off_reader.h"

#include <climits>
#include <utility>

#include "model/off_text.h"

namespace {

using namespace off_text;

bool fail(OffReadError* error, long long line, const char* reason) {
  if (error) {
    error->line = line;
    error->reason = reason;
  }
  return false;
}

// Fills `mesh`, which starts empty.
bool parse(std::string_view text, MeshArrays& mesh, OffReadError* error) {
  Cursor cursor{text.data(), text.data() + text.size(), 0};
  std::string_view line, token;

  // header
  if (!next_line(cursor, line) || line != "OFF") return fail(error, 1, "first line is not \"OFF\"");
  if (!next_line(cursor, line)) return fail(error, 2, "no counts line");
  int vertex_count = 0, face_count = 0;
  {
    std::string_view v_token, f_token;
    if (!next_token(line, v_token) || !next_token(line, f_token))
      return fail(error, 2, "counts line has fewer than two numbers");
    if (!to_int(v_token, vertex_count) || !to_int(f_token, face_count))
      return fail(error, 2, "count out of range");
    if (vertex_count < 0 || face_count < 0) return fail(error, 2, "negative count");
  }
  // Nothing is reserved beyond what the file holds.
  if (count_lines(cursor.next, cursor.end) < static_cast<long long>(vertex_count) + face_count)
    return fail(error, 2, "fewer lines than the counts announce");

  // vertex lines
  mesh.positions.reserve(3 * static_cast<std::size_t>(vertex_count));
  for (int i = 0; i < vertex_count; ++i) {
    next_line(cursor, line);
    std::string_view x, y, z;
    if (!next_token(line, x) || !next_token(line, y) || !next_token(line, z))
      return fail(error, cursor.line_number, "vertex line has fewer than three numbers");
    mesh.positions.insert(mesh.positions.end(), {to_float(x), to_float(y), to_float(z)});
  }

  // face lines
  mesh.face_offsets.reserve(static_cast<std::size_t>(face_count) + 1);
  for (int f = 0; f < face_count; ++f) {
    next_line(cursor, line);
    int vert_count_in_face = 0;
    if (!next_token(line, token) || !to_int(token, vert_count_in_face))
      return fail(error, cursor.line_number, "face line has no corner count");
    if (vert_count_in_face < 3)
      return fail(error, cursor.line_number, "face has fewer than three corners");
    // Every corner takes at least two characters of the line.
    if (static_cast<std::size_t>(vert_count_in_face) > line.size() / 2 + 1)
      return fail(error, cursor.line_number, "face line has fewer indices than its count");
    if (static_cast<long long>(mesh.corners.size()) + vert_count_in_face > INT_MAX / 2)
      return fail(error, cursor.line_number, "more corners than a mesh holds");
    for (int k = 1; k <= vert_count_in_face; ++k) {
      int index = 0;
      if (!next_token(line, token))
        return fail(error, cursor.line_number, "face line has fewer indices than its count");
      if (!to_int(token, index) || index < 0 || index >= vertex_count)
        return fail(error, cursor.line_number, "corner index outside the vertex list");
      mesh.corners.push_back(index);
    }
    mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
  }

  // adjacency, in the order the pairs are first met
  build_vertex_maps(mesh);
  return true;
}

}  // namespace

std::optional<MeshArrays> parse_off_arrays(std::string_view text, OffReadError* error) {
  MeshArrays mesh;
  if (!parse(text, mesh, error)) return std::nullopt;
  return mesh;
}

std::optional<Model> parse_off(std::string_view text, OffReadError* error) {
  std::optional<MeshArrays> mesh = parse_off_arrays(text, error);
  if (!mesh) return std::nullopt;
  return model_from_arrays(std::move(*mesh));
}

std::optional<MeshArrays> read_off_arrays(const std::string& file_name, OffReadError* error) {
  const std::optional<std::string> text = read_text_file(file_name, error);
  if (!text) return std::nullopt;
  return parse_off_arrays(*text, error);
}

std::optional<Model> read_off_file(const std::string& file_name, OffReadError* error) {
  std::optional<MeshArrays> mesh = read_off_arrays(file_name, error);
  if (!mesh) return std::nullopt;
  return model_from_arrays(std::move(*mesh));
}

const Model& load_model(const std::string& file_name) {
  // The finished mesh is moved in, never copied; the mesh it replaces is freed here.
  if (std::optional<Model> model = read_off_file(file_name)) current_model = std::move(*model);
  return current_model;
}
