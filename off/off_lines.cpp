#include "off/off_lines.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string_view>

#include "off/off_wide_lines.h"
#include "parallel/parallel.h"

namespace off_lines {

namespace {

using namespace numbers;
using namespace off_text;
using namespace off_wide_lines;

// The vertex and face lines are read in one pass over their characters: a
// token is read where it starts, and a line's end is looked for only after its
// last token needed. `p` walks the text; the line it is in ends at the next LF
// or at `end`: the end of the text, or where a line's data ends when the
// reader has cut it already (at its comment).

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

// The three numbers of a vertex line from `p` on; false when it has fewer.
inline bool vertex_numbers(const char*& p, const char* end, float* xyz) {
  return next_float(p, end, xyz[0]) && next_float(p, end, xyz[1]) && next_float(p, end, xyz[2]);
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

// The vertex and face lines on several threads. The lines are cut into
// pieces at line starts; each piece's vertex lines go straight to their
// place in the positions, its face lines to a buffer of its own, and the
// buffers are joined in file order. A line is read as read_lines reads it,
// so the values are the same bits; but a fault anywhere only makes this give
// up.

// Where the first `lines` lines after `body` start, cut into `pieces` pieces
// of about equal size: starts[k] is the first line of piece k and
// first_line[k] its number among the lines (0 for the first); false when the
// text has fewer lines.
bool cut_lines(const char* body, const char* end, long long lines, int pieces, std::vector<const char*>& starts,
               std::vector<long long>& first_line) {
  const std::size_t bytes = static_cast<std::size_t>(end - body);
  starts.assign(static_cast<std::size_t>(pieces) + 1, end);
  starts[0] = body;
  for (int k = 1; k < pieces; ++k) {
    const char* from = body + bytes * static_cast<std::size_t>(k) / static_cast<std::size_t>(pieces) - 1;
    const void* lf = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
    starts[static_cast<std::size_t>(k)] = lf ? static_cast<const char*>(lf) + 1 : end;
  }
  for (int k = 1; k < pieces; ++k)  // an empty piece where two cuts meet
    starts[static_cast<std::size_t>(k)] = std::max(starts[static_cast<std::size_t>(k)], starts[static_cast<std::size_t>(k) - 1]);
  std::vector<long long> line_count(static_cast<std::size_t>(pieces), 0);
  parallel::for_pieces(pieces, [&](int k) {
    line_count[static_cast<std::size_t>(k)] =
        count_lines(starts[static_cast<std::size_t>(k)], starts[static_cast<std::size_t>(k) + 1]);
  });
  first_line.assign(static_cast<std::size_t>(pieces) + 1, 0);
  for (int k = 0; k < pieces; ++k)
    first_line[static_cast<std::size_t>(k) + 1] = first_line[static_cast<std::size_t>(k)] + line_count[static_cast<std::size_t>(k)];
  return first_line.back() >= lines;
}

// The vertex line at `p` into xyz, `p` moved to the next line; false at a fault.
inline bool vertex_line(const char*& p, const char* end, float* xyz) {
  const char* next = nullptr;
  if (end - p > wide_window + wide_margin && wide_vertex_line(p, xyz, next)) {
    p = next;
    return true;
  }
  if (p == end || !vertex_numbers(p, end, xyz)) return false;
  to_next_line(p, end);
  return true;
}

// The face line at `p`: its corners written from `out` on, at most `room`
// of them, their number to `n`, `p` moved to the next line; false at a fault.
inline bool face_line(const char*& p, const char* end, int vertex_count, int* out, long long room, int& n) {
  const char* next = nullptr;
  if (end - p > wide_window + wide_margin && room >= wide_max_corners &&
      wide_face_line(p, vertex_count, out, n, next)) {
    p = next;
    return true;
  }
  bool in_range = true;
  if (p == end || !next_int(p, end, n, in_range) || !in_range || n < 3 || n > room) return false;
  for (int k = 0; k < n; ++k) {
    if (!next_int(p, end, out[k], in_range) || !in_range || out[k] < 0 || out[k] >= vertex_count) return false;
  }
  to_next_line(p, end);
  return true;
}

}  // namespace

bool read_lines_in_pieces(const char* body, const char* end, int vertex_count, int face_count, sqrt2::Mesh& mesh) {
  const long long lines = static_cast<long long>(vertex_count) + face_count;
  const int pieces = static_cast<int>(
      std::min<long long>(8LL * parallel::thread_count(), std::max<long long>(1, lines / parallel::elements_per_thread())));
  std::vector<const char*> starts;
  std::vector<long long> first_line;
  // No more memory than the text can fill: a vertex line takes at least six
  // characters with its LF ("0 0 0"), a face line eight ("3 0 0 0").
  const long long bytes = end - body;
  if (6LL * vertex_count > bytes + 1) return false;
  if (!cut_lines(body, end, lines, pieces, starts, first_line)) return false;

  mesh.positions.resize(3 * static_cast<std::size_t>(vertex_count));
  // Each piece's corners and the end of each of its faces among them, in
  // blocks left uninitialised: every corner takes at least two characters.
  struct PieceFaces {
    std::unique_ptr<int[]> corners;
    std::unique_ptr<int[]> face_ends;
    long long corner_count = 0;
    long long face_count = 0;
  };
  std::vector<PieceFaces> faces(static_cast<std::size_t>(pieces));
  std::vector<char> faulty(static_cast<std::size_t>(pieces), 0);
  parallel::for_pieces(pieces, [&](int k) {
    const std::size_t piece = static_cast<std::size_t>(k);
    const char* p = starts[piece];
    const long long last = std::min(first_line[piece + 1], lines);
    long long line = first_line[piece];
    for (; line < last && line < vertex_count; ++line) {
      if (!vertex_line(p, end, &mesh.positions[3 * static_cast<std::size_t>(line)])) {
        faulty[piece] = 1;
        return;
      }
    }
    if (line >= last) return;
    if (8 * (last - line) > starts[piece + 1] - p + 1) {
      faulty[piece] = 1;
      return;
    }
    PieceFaces& own = faces[piece];
    const long long room = (starts[piece + 1] - p) / 2 + wide_max_corners;
    own.corners.reset(new int[static_cast<std::size_t>(room)]);
    own.face_ends.reset(new int[static_cast<std::size_t>(last - line)]);
    int* out = own.corners.get();
    long long written = 0;
    for (; line < last; ++line) {
      int n = 0;
      if (!face_line(p, end, vertex_count, out + written, room - written, n) || written + n > INT_MAX / 2) {
        faulty[piece] = 1;
        return;
      }
      written += n;
      own.face_ends[static_cast<std::size_t>(own.face_count++)] = static_cast<int>(written);
    }
    own.corner_count = written;
  });
  if (std::find(faulty.begin(), faulty.end(), 1) != faulty.end()) return false;

  // the pieces' faces joined in order
  std::vector<long long> corner_base(static_cast<std::size_t>(pieces) + 1, 0);
  std::vector<long long> face_base(static_cast<std::size_t>(pieces) + 1, 0);
  for (std::size_t k = 0; k < static_cast<std::size_t>(pieces); ++k) {
    corner_base[k + 1] = corner_base[k] + faces[k].corner_count;
    face_base[k + 1] = face_base[k] + faces[k].face_count;
  }
  if (corner_base.back() > INT_MAX / 2) return false;
  mesh.corners.resize(static_cast<std::size_t>(corner_base.back()));
  mesh.face_offsets.resize(static_cast<std::size_t>(face_count) + 1);
  mesh.face_offsets[0] = 0;
  parallel::for_pieces(pieces, [&](int k) {
    const std::size_t piece = static_cast<std::size_t>(k);
    PieceFaces& own = faces[piece];
    std::copy(own.corners.get(), own.corners.get() + own.corner_count,
              mesh.corners.begin() + static_cast<std::ptrdiff_t>(corner_base[piece]));
    const int base = static_cast<int>(corner_base[piece]);
    int* offsets = &mesh.face_offsets[static_cast<std::size_t>(face_base[piece]) + 1];
    for (long long f = 0; f < own.face_count; ++f) offsets[f] = base + own.face_ends[static_cast<std::size_t>(f)];
    own = PieceFaces();
  });
  return true;
}

namespace {

// Reads the colour of vertex `index` from the rest of its vertex line (after
// x y z), as LineRecords has it. A value written with '.' or an exponent
// makes the colours floats.
bool read_colour(std::string_view rest, const LineRecords& records, int index, sqrt2::Colours& colours) {
  std::string_view tokens[9], token;
  int count = 0;
  while (count < 9 && next_token(rest, token)) tokens[count++] = token;
  if (next_token(rest, token)) return false;
  const int first = records.values_before_colour;
  const int channels = count - first - records.values_after_colour;
  if (channels != 0 && channels != 3 && channels != 4) return false;
  if (index == 0) {
    colours.channels = channels;
    colours.integers = true;
  } else if (channels != colours.channels) {
    return false;
  }
  for (int k = 0; k < channels; ++k) {
    const std::string_view value = tokens[first + k];
    if (value.find_first_of(".eE") != std::string_view::npos) colours.integers = false;
    colours.values.push_back(to_float(value));
  }
  return true;
}

// (one element at a time: a range insert is a call of its own per line)
inline void push_position(sqrt2::Mesh& mesh, const float* xyz) {
  mesh.positions.push_back(xyz[0]);
  mesh.positions.push_back(xyz[1]);
  mesh.positions.push_back(xyz[2]);
}

// Where the data of the line that holds `from` ends: at its LF (a CR before
// it is part of the line end) or at `end`.
const char* line_data_end(const char* from, const char* end) {
  const void* lf = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
  if (!lf) return end;
  const char* stop = static_cast<const char*>(lf);
  return stop[-1] == '\r' ? stop - 1 : stop;
}

// read_lines for one reader's rules: with `data_lines` each line is cut to
// its data first, and blank and comment lines are passed over.
template <bool data_lines>
bool read_lines_of(Cursor cursor, int vertex_count, int face_count, const LineRules& rules,
                   const LineRecords& records, sqrt2::Mesh& mesh, sqrt2::off_error* error) {
  // The lines are counted only when one is at fault or the text runs out.
  const char* const body = cursor.next;
  const char* const end = cursor.end;
  const long long lines_needed = static_cast<long long>(vertex_count) + face_count;
  auto refuse = [&](long long line_number, const char* reason) {
    if (count_lines(body, end) < lines_needed)
      return fail(error, rules.counts_line, "fewer lines than the counts announce");
    return fail(error, line_number, reason);
  };
  // A line off the fast path: `p` at its data, `stop` where that ends (the
  // end of the text for a line walked to its LF); false when no line is left.
  // next_line_of(p) then takes the cursor past a walked line.
  auto take_line = [&](const char*& p, const char*& stop) {
    if constexpr (data_lines) {
      std::string_view line;
      if (!next_data_line(cursor, line)) return false;
      p = line.data();
      stop = line.data() + line.size();
    } else {
      if (cursor.next == end) return false;
      ++cursor.line_number;
      p = cursor.next;
      stop = end;
    }
    return true;
  };
  auto next_line_of = [&](const char* p) {
    if constexpr (!data_lines) {
      to_next_line(p, end);
      cursor.next = p;
    }
  };

  // vertex lines
  // Nothing is reserved beyond what the text can hold: a vertex line takes at
  // least six characters, a face line eight, each corner two.
  const std::size_t bytes = static_cast<std::size_t>(end - body);
  const std::size_t most_vertices = std::min<std::size_t>(static_cast<std::size_t>(vertex_count), bytes / 6 + 1);
  mesh.positions.reserve(3 * most_vertices);
  if (records.vertex_lines) records.vertex_lines->reserve(most_vertices);
  // (a line's colours are read off the fast path)
  const bool wide_vertices = !(records.colours && records.vertex_colours);
  for (int i = 0; i < vertex_count; ++i) {
    float xyz[3];
    if (wide_vertices && end - cursor.next > wide_window + wide_margin) {
      const char* next = nullptr;
      if (wide_vertex_line(cursor.next, xyz, next)) {
        ++cursor.line_number;
        cursor.next = next;
        if (records.vertex_lines) records.vertex_lines->push_back(cursor.line_number);
        push_position(mesh, xyz);
        continue;
      }
    }
    const char *p = nullptr, *stop = nullptr;
    if (!take_line(p, stop)) return refuse(cursor.line_number, rules.fewer_vertex_lines);
    if (records.vertex_lines) records.vertex_lines->push_back(cursor.line_number);
    if (!vertex_numbers(p, stop, xyz)) return refuse(cursor.line_number, "vertex line has fewer than three numbers");
    push_position(mesh, xyz);
    if (!wide_vertices && !read_colour(std::string_view(p, static_cast<std::size_t>(stop - p)), records, i,
                                       *records.colours))
      return fail(error, cursor.line_number,
                  "vertex colour of other than 3 or 4 values, or of another number than the first vertex's");
    next_line_of(p);
  }

  // face lines
  const std::size_t face_bytes = static_cast<std::size_t>(end - cursor.next);
  const std::size_t most_faces = std::min<std::size_t>(static_cast<std::size_t>(face_count), face_bytes / 8 + 1);
  mesh.face_offsets.reserve(most_faces + 1);
  mesh.corners.reserve(std::min<std::size_t>(face_bytes / 2 + 1, INT_MAX / 2));
  if (records.face_lines) records.face_lines->reserve(most_faces);
  // (not when face colours are wanted: what follows the corners tells of them)
  const bool wide_faces = records.face_colours == nullptr;
  int face[wide_max_corners];
  for (int f = 0; f < face_count; ++f) {
    const bool room_for_wide = static_cast<long long>(mesh.corners.size()) + wide_max_corners <= INT_MAX / 2;
    if (wide_faces && end - cursor.next > wide_window + wide_margin && room_for_wide) {
      int n = 0;
      const char* next = nullptr;
      if (wide_face_line(cursor.next, vertex_count, face, n, next)) {
        ++cursor.line_number;
        cursor.next = next;
        if (records.face_lines) records.face_lines->push_back(cursor.line_number);
        for (int k = 0; k < n; ++k) mesh.corners.push_back(face[k]);
        mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
        continue;
      }
    }
    const char *p = nullptr, *stop = nullptr;
    if (!take_line(p, stop)) return refuse(cursor.line_number, rules.fewer_face_lines);
    const long long line_number = cursor.line_number;
    if (records.face_lines) records.face_lines->push_back(line_number);
    int vert_count_in_face = 0;
    bool in_range = true;
    if (!next_int(p, stop, vert_count_in_face, in_range) || !in_range)
      return refuse(line_number, "face line has no corner count");
    if (vert_count_in_face < 3) return refuse(line_number, "face has fewer than three corners");
    // A face line refused for any reason is first refused when it is too
    // short for its count: every corner takes at least two characters.
    const char* const after_count = p;
    auto refuse_face = [&](const char* reason) {
      const std::size_t rest_size = static_cast<std::size_t>(line_data_end(after_count, stop) - after_count);
      if (static_cast<std::size_t>(vert_count_in_face) > rest_size / 2 + 1)
        return refuse(line_number, "face line has fewer indices than its count");
      return refuse(line_number, reason);
    };
    if (static_cast<long long>(mesh.corners.size()) + vert_count_in_face > INT_MAX / 2)
      return refuse_face("more corners than a mesh holds");
    for (int k = 1; k <= vert_count_in_face; ++k) {
      int index = 0;
      if (!next_int(p, stop, index, in_range)) return refuse_face("face line has fewer indices than its count");
      if (!in_range || index < 0 || index >= vertex_count) return refuse_face("corner index outside the vertex list");
      mesh.corners.push_back(index);
    }
    mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
    if (records.face_colours && has_token(std::string_view(p, static_cast<std::size_t>(line_data_end(p, stop) - p))))
      *records.face_colours = true;
    next_line_of(p);
  }
  if (records.after_faces) *records.after_faces = cursor;
  return true;
}

}  // namespace

bool read_counts(std::string_view line, std::string_view first_count, long long line_number, int& vertex_count,
                 int& face_count, sqrt2::off_error* error) {
  std::string_view v_token = first_count, f_token;
  if ((v_token.empty() && !next_token(line, v_token)) || !next_token(line, f_token))
    return fail(error, line_number, "counts line has fewer than two numbers");
  if (!to_int(v_token, vertex_count) || !to_int(f_token, face_count))
    return fail(error, line_number, "count out of range");
  if (vertex_count < 0 || face_count < 0) return fail(error, line_number, "negative count");
  return true;
}

bool holds_counts(std::string_view line, std::string_view first_count) {
  auto is_number = [](std::string_view token) {
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) token.remove_prefix(1);
    return !token.empty() && is_digit(token[0]);
  };
  std::string_view v_token = first_count, f_token;
  if ((v_token.empty() && !next_token(line, v_token)) || !next_token(line, f_token)) return false;
  return is_number(v_token) && is_number(f_token);
}

bool read_lines(Cursor cursor, int vertex_count, int face_count, const LineRules& rules, const LineRecords& records,
                sqrt2::Mesh& mesh, sqrt2::off_error* error) {
  return rules.data_lines ? read_lines_of<true>(cursor, vertex_count, face_count, rules, records, mesh, error)
                          : read_lines_of<false>(cursor, vertex_count, face_count, rules, records, mesh, error);
}

}  // namespace off_lines
