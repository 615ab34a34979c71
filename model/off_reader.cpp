#include "model/off_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "model/off_text.h"
#include "model/off_wide_lines.h"

namespace {

using namespace off_text;
using namespace off_wide_lines;

bool fail(OffReadError* error, long long line, const char* reason) {
  if (error) {
    error->line = line;
    error->reason = reason;
  }
  return false;
}

// The vertex and face lines are read in one pass over their characters: a
// token is read where it starts, and a line's end is looked for only after its
// last token needed. `p` walks the text; the line it is in ends at the next LF
// (or the end of the text).

// Moves `p` to the next token of its line; false when the line has none left.
bool to_token(const char*& p, const char* end) {
  while (p != end && *p != '\n' && is_space(*p)) ++p;
  return p != end && *p != '\n';
}

const char* token_end(const char* p, const char* end) {
  while (p != end && !is_space(*p)) ++p;
  return p;
}

// Reads the next token of the line as to_float does. False when the line has
// no token left.
bool next_float(const char*& p, const char* end, float& value) {
  if (!to_token(p, end)) return false;
  double plain = 0.0;
  const char* stop = scan_plain_decimal(p, end, plain);
  if (stop && (stop == end || is_space(*stop))) {
    value = static_cast<float>(plain);
    p = stop;
    return true;
  }
  stop = token_end(p, end);
  value = to_float(std::string_view(p, static_cast<std::size_t>(stop - p)));
  p = stop;
  return true;
}

// Reads the next token of the line as to_int does. False when the line has no
// token left; `in_range` tells whether the value fits an int.
bool next_int(const char*& p, const char* end, int& value, bool& in_range) {
  if (!to_token(p, end)) return false;
  const char* stop = scan_int(p, end, value);
  in_range = stop != nullptr;
  p = token_end(stop ? stop : p, end);
  return true;
}

// Moves `p` to the start of the next line.
void to_next_line(const char*& p, const char* end) {
  if (p != end && *p == '\n') {
    ++p;
    return;
  }
  const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  p = lf ? static_cast<const char*>(lf) + 1 : end;
}

// Fills `mesh`, which starts empty.
bool parse(std::string_view text, MeshArrays& mesh, OffReadError* error) {
  Cursor cursor{text.data(), text.data() + text.size(), 0};
  std::string_view line;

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

  // A file of fewer lines than the counts announce is refused as such, before
  // any fault of its lines; the lines are counted only when the text runs out
  // or a line is at fault.
  const char* const body = cursor.next;
  const char* const end = cursor.end;
  const long long lines_needed = static_cast<long long>(vertex_count) + face_count;
  auto refuse = [&](long long line_number, const char* reason) {
    if (count_lines(body, end) < lines_needed) return fail(error, 2, "fewer lines than the counts announce");
    return fail(error, line_number, reason);
  };
  long long line_number = 2;
  const char* p = body;

  // vertex lines
  // Nothing is reserved beyond what the text can hold: a vertex line takes at
  // least six characters, a face line eight, each corner two.
  const std::size_t bytes = static_cast<std::size_t>(end - body);
  mesh.positions.reserve(3 * std::min<std::size_t>(static_cast<std::size_t>(vertex_count), bytes / 6 + 1));
  for (int i = 0; i < vertex_count; ++i) {
    if (end - p > wide_window + wide_margin) {
      float xyz[3];
      const char* next = nullptr;
      if (wide_vertex_line(p, xyz, next)) {
        ++line_number;
        mesh.positions.push_back(xyz[0]);
        mesh.positions.push_back(xyz[1]);
        mesh.positions.push_back(xyz[2]);
        p = next;
        continue;
      }
    }
    if (p == end) return refuse(line_number, "fewer lines than the counts announce");
    ++line_number;
    float x = 0, y = 0, z = 0;
    if (!next_float(p, end, x) || !next_float(p, end, y) || !next_float(p, end, z))
      return refuse(line_number, "vertex line has fewer than three numbers");
    mesh.positions.push_back(x);
    mesh.positions.push_back(y);
    mesh.positions.push_back(z);
    to_next_line(p, end);
  }

  // face lines
  const std::size_t face_bytes = static_cast<std::size_t>(end - p);
  mesh.face_offsets.reserve(std::min<std::size_t>(static_cast<std::size_t>(face_count), face_bytes / 8 + 1) + 1);
  mesh.corners.reserve(std::min<std::size_t>(face_bytes / 2 + 1, INT_MAX / 2));
  int face[wide_max_corners];
  for (int f = 0; f < face_count; ++f) {
    const bool room_for_wide = static_cast<long long>(mesh.corners.size()) + wide_max_corners <= INT_MAX / 2;
    if (end - p > wide_window + wide_margin && room_for_wide) {
      int n = 0;
      const char* next = nullptr;
      if (wide_face_line(p, vertex_count, face, n, next)) {
        ++line_number;
        for (int k = 0; k < n; ++k) mesh.corners.push_back(face[k]);
        mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
        p = next;
        continue;
      }
    }
    if (p == end) return refuse(line_number, "fewer lines than the counts announce");
    ++line_number;
    const char* const line_begin = p;
    int vert_count_in_face = 0;
    bool in_range = true;
    if (!next_int(p, end, vert_count_in_face, in_range) || !in_range)
      return refuse(line_number, "face line has no corner count");
    if (vert_count_in_face < 3) return refuse(line_number, "face has fewer than three corners");
    // A face line refused for any reason is first refused when it is too
    // short for its count: every corner takes at least two characters.
    const char* const after_count = p;
    auto refuse_face = [&](const char* reason) {
      Cursor rest{line_begin, end, 0};
      next_line(rest, line);
      const std::size_t rest_size = static_cast<std::size_t>(line.data() + line.size() - after_count);
      if (static_cast<std::size_t>(vert_count_in_face) > rest_size / 2 + 1)
        return refuse(line_number, "face line has fewer indices than its count");
      return refuse(line_number, reason);
    };
    if (static_cast<long long>(mesh.corners.size()) + vert_count_in_face > INT_MAX / 2)
      return refuse_face("more corners than a mesh holds");
    for (int k = 1; k <= vert_count_in_face; ++k) {
      int index = 0;
      if (!next_int(p, end, index, in_range)) return refuse_face("face line has fewer indices than its count");
      if (!in_range || index < 0 || index >= vertex_count)
        return refuse_face("corner index outside the vertex list");
      mesh.corners.push_back(index);
    }
    mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
    to_next_line(p, end);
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
  const std::optional<TextBuffer> text = read_text_buffer(file_name, error);
  if (!text) return std::nullopt;
  return parse_off_arrays(text_of(*text), error);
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
