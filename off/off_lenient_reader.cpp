#include "off/off_lenient_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include <unistd.h>

#include "off/off_text.h"
#include "off/off_wide_lines.h"

namespace {

using namespace off_text;

bool fail(OffReadError* error, long long line, std::string reason) {
  if (error) {
    error->line = line;
    error->reason = std::move(reason);
  }
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A line without its comment, which runs from the first '#' to the line end.
std::string_view without_comment(std::string_view line) {
  const void* hash = std::memchr(line.data(), '#', line.size());
  return hash ? line.substr(0, static_cast<std::size_t>(static_cast<const char*>(hash) - line.data())) : line;
}

bool has_token(std::string_view line) {
  for (char c : line)
    if (!is_space(c)) return true;
  return false;
}

// Takes the next line that holds a token once its comment is cut off, without
// the comment; blank and comment lines are passed over.
bool next_data_line(Cursor& cursor, std::string_view& line) {
  while (next_line(cursor, line)) {
    line = without_comment(line);
    if (has_token(line)) return true;
  }
  return false;
}

// What the first token of a header line says.
struct Keyword {
  enum Kind { counts, off, other_dimension, unknown } kind = unknown;
  std::size_t length = 0;  // characters of the keyword ("COFF") in the token
  bool colours = false, normals = false, texture = false;
};

// [ST][C][N]OFF, C and N in either order; the counts may follow fused to it.
// 4 and n before OFF announce other than three coordinates. A token that
// starts as a number begins the counts of a file without a keyword.
Keyword read_keyword(std::string_view token) {
  Keyword keyword;
  const std::size_t off = token.find("OFF");
  if (off == std::string_view::npos) {
    const bool signed_digit = token.size() > 1 && (token[0] == '+' || token[0] == '-') && is_digit(token[1]);
    if (is_digit(token[0]) || signed_digit) keyword.kind = Keyword::counts;
    return keyword;
  }
  const std::string_view after = token.substr(off + 3);
  if (!after.empty() && !is_digit(after[0]) && after[0] != '+' && after[0] != '-') return keyword;
  keyword.length = off + 3;
  std::string_view prefix = token.substr(0, off);
  if (prefix.substr(0, 2) == "ST") {
    keyword.texture = true;
    prefix.remove_prefix(2);
  }
  for (; !prefix.empty(); prefix.remove_prefix(1)) {
    if (prefix[0] == 'C' && !keyword.colours)
      keyword.colours = true;
    else if (prefix[0] == 'N' && !keyword.normals)
      keyword.normals = true;
    else
      break;
  }
  if (prefix.empty())
    keyword.kind = Keyword::off;
  else if (prefix == "4" || prefix == "n" || prefix == "4n")
    keyword.kind = Keyword::other_dimension;
  return keyword;
}

// A token as it may be shown in a message: short printable ASCII, else nothing.
std::string shown(std::string_view token) {
  if (token.empty() || token.size() > 32) return "";
  for (char c : token)
    if (c < '!' || c > '~') return "";
  return std::string(token);
}

std::string header_refusal(std::string_view token, const Keyword& keyword) {
  if (keyword.kind == Keyword::other_dimension)
    return "header " + std::string(token.substr(0, keyword.length)) +
           " announces other than three coordinates per vertex";
  const std::string name = shown(token);
  return name.empty() ? "first line holds no OFF header" : "header " + name + " is not an OFF header";
}

// The text of `line` from its first token on.
std::string_view from_first_token(std::string_view line) {
  while (!line.empty() && is_space(line[0])) line.remove_prefix(1);
  return line;
}

// Whether `line` starts with `word` as a whole token, or one that a brace ends.
bool starts_with_word(std::string_view line, std::string_view word) {
  return line.substr(0, word.size()) == word &&
         (line.size() == word.size() || is_space(line[word.size()]) || line[word.size()] == '{');
}

// geomview's tools write an object in braces: "{", perhaps "=", the object and
// "}", with appearance blocks ("appearance { ... }", braces nested inside)
// before or after the object. `line` starts at the opening brace; moves it,
// and `cursor`, to the object's first token. What follows the object's faces
// is not read, as lines after the faces never are.
bool enter_braces(Cursor& cursor, std::string_view& line, OffReadError* error) {
  line = from_first_token(line).substr(1);
  int depth = 0;  // inside an appearance block
  bool block_wanted = false;  // after the word "appearance"
  long long appearance_line = 0;
  for (;;) {
    line = from_first_token(line);
    if (line.empty()) {
      if (next_data_line(cursor, line)) continue;
      if (block_wanted) return fail(error, appearance_line, "appearance without its block { ... }");
      if (depth > 0) return fail(error, appearance_line, "appearance block without its closing }");
      return fail(error, cursor.line_number, "braces hold no OFF object");
    }
    if (block_wanted) {
      if (line[0] != '{') return fail(error, appearance_line, "appearance without its block { ... }");
      block_wanted = false;
      depth = 1;
      line.remove_prefix(1);
    } else if (depth > 0) {
      const std::size_t brace = line.find_first_of("{}");
      if (brace == std::string_view::npos) {
        line = {};
      } else {
        depth += line[brace] == '{' ? 1 : -1;
        line.remove_prefix(brace + 1);
      }
    } else if (line[0] == '=') {
      line.remove_prefix(1);
    } else if (starts_with_word(line, "appearance")) {
      block_wanted = true;
      appearance_line = cursor.line_number;
      line.remove_prefix(std::string_view("appearance").size());
    } else if (line[0] == '}') {
      return fail(error, cursor.line_number, "braces hold no OFF object");
    } else {
      return true;
    }
  }
}

// Binary OFF after its header line: `data` starts at the counts.
uint32_t word_at(std::string_view data, std::size_t at, bool big_endian) {
  const auto* b = reinterpret_cast<const unsigned char*>(data.data() + at);
  return big_endian ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]))
                    : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | uint32_t(b[0]));
}

int32_t int_at(std::string_view data, std::size_t at, bool big_endian) {
  return static_cast<int32_t>(word_at(data, at, big_endian));
}

// The two layouts of a binary face: n, n corners, a colour count and that
// many values, as the common tools write it; or n and n corners alone, as
// OpenMesh writes it.
enum class FaceLayout { with_colour_count, corners_only };

// The fewest bytes a face takes in `layout`: n, three corners, perhaps a
// colour count.
long long least_face_bytes(FaceLayout layout) { return layout == FaceLayout::with_colour_count ? 20 : 16; }

// Whether counts read in this byte order fit the data: every vertex takes
// `stride` floats and every face at least least_face_bytes. So nothing is
// reserved beyond what the file holds.
bool counts_fit(std::string_view data, bool big_endian, int stride, FaceLayout layout) {
  const long long vertices = int_at(data, 0, big_endian), faces = int_at(data, 4, big_endian);
  return vertices >= 0 && faces >= 0 &&
         12 + 4LL * stride * vertices + least_face_bytes(layout) * faces <= static_cast<long long>(data.size());
}

// Whether the faces, walked by their counts alone (n, and in the common
// layout the colour count), end exactly at the end of the data, in an order
// whose counts fit. Nothing else is read: the corners are checked when the
// faces are read.
bool faces_end_at_the_end(std::string_view data, bool big_endian, int stride, FaceLayout layout) {
  if (!counts_fit(data, big_endian, stride, layout)) return false;
  const int vertex_count = int_at(data, 0, big_endian), face_count = int_at(data, 4, big_endian);
  std::size_t at = 12 + 4 * static_cast<std::size_t>(stride) * static_cast<std::size_t>(vertex_count);
  for (int f = 0; f < face_count; ++f) {
    for (int count = 0; count < (layout == FaceLayout::with_colour_count ? 2 : 1); ++count) {
      if (data.size() - at < 4) return false;
      const int32_t n = int_at(data, at, big_endian);
      if (n < 0 || static_cast<std::size_t>(n) > (data.size() - at) / 4 - 1) return false;
      at += 4 + 4 * static_cast<std::size_t>(n);
    }
  }
  return at == data.size();
}

// Fills `mesh`, which starts empty, from counts that fit the layout.
bool parse_binary_body(std::string_view data, bool big_endian, int stride, FaceLayout layout, MeshArrays& mesh,
                       OffReadError* error) {
  const int vertex_count = int_at(data, 0, big_endian), face_count = int_at(data, 4, big_endian);
  const bool colour_counts = layout == FaceLayout::with_colour_count;
  std::size_t at = 12;

  // vertices: x y z, then the values that the header's prefixes announce
  mesh.positions.reserve(3 * static_cast<std::size_t>(vertex_count));
  for (int i = 0; i < vertex_count; ++i, at += 4 * static_cast<std::size_t>(stride)) {
    for (std::size_t k = 0; k < 3; ++k) {
      const uint32_t bits = word_at(data, at + 4 * k, big_endian);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      mesh.positions.push_back(value);
    }
  }

  // faces: n, n corners, perhaps a colour count and that many colour values
  mesh.face_offsets.reserve(static_cast<std::size_t>(face_count) + 1);
  for (int f = 0; f < face_count; ++f) {
    const std::string where = "binary OFF, face " + std::to_string(f) + ": ";
    auto words_left = [&] { return (data.size() - at) / 4; };
    if (words_left() < 1) return fail(error, 0, where + "the file ends");
    const int32_t vert_count_in_face = int_at(data, at, big_endian);
    at += 4;
    if (vert_count_in_face < 3) return fail(error, 0, where + "fewer than three corners");
    // (the corners, and the colour count when the layout has one)
    if (static_cast<std::size_t>(vert_count_in_face) + (colour_counts ? 1 : 0) > words_left())
      return fail(error, 0, where + "the file ends");
    if (static_cast<long long>(mesh.corners.size()) + vert_count_in_face > INT_MAX / 2)
      return fail(error, 0, where + "more corners than a mesh holds");
    for (int k = 0; k < vert_count_in_face; ++k, at += 4) {
      const int32_t index = int_at(data, at, big_endian);
      if (index < 0 || index >= vertex_count) return fail(error, 0, where + "corner index outside the vertex list");
      mesh.corners.push_back(index);
    }
    mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
    if (!colour_counts) continue;
    const int32_t colour_count = int_at(data, at, big_endian);
    at += 4;
    if (colour_count < 0) return fail(error, 0, where + "negative colour count");
    if (static_cast<std::size_t>(colour_count) > words_left()) return fail(error, 0, where + "the file ends");
    at += 4 * static_cast<std::size_t>(colour_count);
  }
  return true;
}

// Binary OFF whose header line `keyword` (no colours) ended where `data` begins.
bool parse_binary(std::string_view data, const Keyword& keyword, MeshArrays& mesh, OffReadError* error) {
  const int stride = 3 + (keyword.normals ? 3 : 0) + (keyword.texture ? 2 : 0);
  if (data.size() < 12) return fail(error, 0, "binary OFF: the file ends before its counts");
  // Faces without colour counts when they, and the common faces in neither
  // byte order, use the data exactly to its end (big-endian first): a file
  // of them is complete, and a common one may have bytes after its faces.
  constexpr FaceLayout common = FaceLayout::with_colour_count, corners_only = FaceLayout::corners_only;
  OffReadError corners_only_error;
  bool corners_only_fit = false;
  if (!faces_end_at_the_end(data, true, stride, common) && !faces_end_at_the_end(data, false, stride, common)) {
    for (bool big_endian : {true, false}) {
      if (!faces_end_at_the_end(data, big_endian, stride, corners_only)) continue;
      OffReadError* const first_error = corners_only_fit ? nullptr : &corners_only_error;
      if (parse_binary_body(data, big_endian, stride, corners_only, mesh, first_error)) return true;
      corners_only_fit = true;
      mesh = MeshArrays();
    }
  }
  // The common faces: big-endian as the common tools write them,
  // little-endian when only those counts fit, or when the big-endian reading
  // fails. When they are refused too, faces without colour counts that fit
  // exactly name the fault.
  auto refuse = [&] {
    if (corners_only_fit && error) *error = corners_only_error;
    return false;
  };
  const bool big_fits = counts_fit(data, true, stride, common), little_fits = counts_fit(data, false, stride, common);
  if (!big_fits && !little_fits) {
    fail(error, 0, "binary OFF: the file is too short for its counts in either byte order");
    return refuse();
  }
  if (big_fits) {
    if (parse_binary_body(data, true, stride, common, mesh, error)) return true;
    if (!little_fits) return refuse();
    mesh = MeshArrays();
  }
  return parse_binary_body(data, false, stride, common, mesh, error) || refuse();
}

// Reads the colour of vertex `index` from the rest of its vertex line (after
// x y z): after the normal when the keyword has one, before the texture
// coordinates when it has them. The first vertex sets 3 or 4 channels, or
// none when a COFF file gives only its faces colours; every other must have
// as many. A value written with '.' or an exponent makes the colours floats.
bool read_colour(std::string_view rest, const Keyword& keyword, int index, VertexColours& colours) {
  std::string_view tokens[9], token;
  int count = 0;
  while (count < 9 && next_token(rest, token)) tokens[count++] = token;
  if (next_token(rest, token)) return false;
  const int first = keyword.normals ? 3 : 0;
  const int channels = count - first - (keyword.texture ? 2 : 0);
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

// Fills `mesh`, which starts empty.
// `face_lines` and `vertex_lines`, when not null, get each face's and vertex's
// line (0 in binary OFF).
// `colours`, when not null, gets the vertex colours of a COFF text file.
bool parse(std::string_view text, MeshArrays& mesh, OffReadError* error, std::vector<long long>* face_lines,
           std::vector<long long>* vertex_lines, VertexColours* colours) {
  Cursor cursor{text.data(), text.data() + text.size(), 0};
  std::string_view line, token;

  // header: a keyword, perhaps BINARY or the counts after it, or the counts alone
  if (!next_data_line(cursor, line))
    return fail(error, cursor.line_number > 0 ? cursor.line_number : 1,
                text.empty() ? "empty file" : "nothing but blank and comment lines");
  if (from_first_token(line)[0] == '{' && !enter_braces(cursor, line, error)) return false;
  const long long header_line = cursor.line_number;
  std::string_view counts_line = line, first_count;
  long long counts_line_number = header_line;
  next_token(counts_line, token);
  const Keyword keyword = read_keyword(token);
  if (keyword.kind == Keyword::other_dimension || keyword.kind == Keyword::unknown)
    return fail(error, header_line, header_refusal(token, keyword));
  if (keyword.kind == Keyword::counts) {
    counts_line = line;
  } else {
    first_count = token.substr(keyword.length);
    std::string_view after = counts_line, next;
    if (first_count.empty() && next_token(after, next) && next == "BINARY") {
      if (keyword.colours)
        return fail(error, header_line,
                    "header " + std::string(token) + " BINARY: binary files with vertex colours are not read");
      if (!parse_binary(std::string_view(cursor.next, static_cast<std::size_t>(cursor.end - cursor.next)),
                        keyword, mesh, error))
        return false;
      if (face_lines) face_lines->assign(static_cast<std::size_t>(face_count(mesh)), 0);
      if (vertex_lines) vertex_lines->assign(static_cast<std::size_t>(vertex_count(mesh)), 0);
      return true;
    }
    if (first_count.empty() && !has_token(counts_line)) {
      if (!next_data_line(cursor, counts_line)) return fail(error, header_line + 1, "no counts line");
      counts_line_number = cursor.line_number;
    }
  }

  // counts
  int vertex_count = 0, face_count = 0;
  {
    std::string_view v_token = first_count, f_token;
    if ((v_token.empty() && !next_token(counts_line, v_token)) || !next_token(counts_line, f_token))
      return fail(error, counts_line_number, "counts line has fewer than two numbers");
    if (!to_int(v_token, vertex_count) || !to_int(f_token, face_count))
      return fail(error, counts_line_number, "count out of range");
    if (vertex_count < 0 || face_count < 0) return fail(error, counts_line_number, "negative count");
  }
  // A file of fewer lines than the counts announce is refused as such, before
  // any fault of its lines; the lines are counted only when one is at fault
  // or the text runs out.
  const char* const body = cursor.next;
  const long long lines_needed = static_cast<long long>(vertex_count) + face_count;
  auto refuse = [&](long long line_number, const char* reason) {
    if (count_lines(body, cursor.end) < lines_needed)
      return fail(error, counts_line_number, "fewer lines than the counts announce");
    return fail(error, line_number, reason);
  };
  // Nothing is reserved beyond what the text can hold: a vertex line takes at
  // least six characters, a face line eight.
  const std::size_t bytes = static_cast<std::size_t>(cursor.end - body);

  // vertex lines; a short plain line (no comment among its first three
  // numbers) takes the strict reader's fast path, which reads it alike, unless
  // its colours are wanted
  using off_wide_lines::wide_margin;
  using off_wide_lines::wide_window;
  const bool wide_vertices = !(colours && keyword.colours);
  mesh.positions.reserve(3 * std::min<std::size_t>(static_cast<std::size_t>(vertex_count), bytes / 6 + 1));
  if (vertex_lines) vertex_lines->reserve(std::min<std::size_t>(static_cast<std::size_t>(vertex_count), bytes / 6 + 1));
  for (int i = 0; i < vertex_count; ++i) {
    if (wide_vertices && cursor.end - cursor.next > wide_window + wide_margin) {
      float xyz[3];
      const char* next = nullptr;
      if (off_wide_lines::wide_vertex_line(cursor.next, xyz, next)) {
        ++cursor.line_number;
        cursor.next = next;
        if (vertex_lines) vertex_lines->push_back(cursor.line_number);
        mesh.positions.push_back(xyz[0]);
        mesh.positions.push_back(xyz[1]);
        mesh.positions.push_back(xyz[2]);
        continue;
      }
    }
    if (!next_data_line(cursor, line))
      return refuse(cursor.line_number, "fewer vertex lines than the counts announce");
    if (vertex_lines) vertex_lines->push_back(cursor.line_number);
    std::string_view x, y, z;
    if (!next_token(line, x) || !next_token(line, y) || !next_token(line, z))
      return refuse(cursor.line_number, "vertex line has fewer than three numbers");
    mesh.positions.push_back(to_float(x));
    mesh.positions.push_back(to_float(y));
    mesh.positions.push_back(to_float(z));
    if (colours && keyword.colours && !read_colour(line, keyword, i, *colours))
      return fail(error, cursor.line_number,
                  "vertex colour of other than 3 or 4 values, or of another number than the first vertex's");
  }

  // face lines, plain ones on the fast path too
  mesh.face_offsets.reserve(std::min<std::size_t>(static_cast<std::size_t>(face_count), bytes / 8 + 1) + 1);
  if (face_lines) face_lines->reserve(std::min<std::size_t>(static_cast<std::size_t>(face_count), bytes / 8 + 1));
  int face[off_wide_lines::wide_max_corners];
  for (int f = 0; f < face_count; ++f) {
    const bool room_for_wide =
        static_cast<long long>(mesh.corners.size()) + off_wide_lines::wide_max_corners <= INT_MAX / 2;
    // (not when colours are wanted: what follows the corners tells of face colours)
    if (colours == nullptr && cursor.end - cursor.next > wide_window + wide_margin && room_for_wide) {
      int n = 0;
      const char* next = nullptr;
      if (off_wide_lines::wide_face_line(cursor.next, vertex_count, face, n, next)) {
        ++cursor.line_number;
        cursor.next = next;
        if (face_lines) face_lines->push_back(cursor.line_number);
        mesh.corners.insert(mesh.corners.end(), face, face + n);
        mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
        continue;
      }
    }
    if (!next_data_line(cursor, line))
      return refuse(cursor.line_number, "fewer face lines than the counts announce");
    if (face_lines) face_lines->push_back(cursor.line_number);
    int vert_count_in_face = 0;
    if (!next_token(line, token) || !to_int(token, vert_count_in_face))
      return refuse(cursor.line_number, "face line has no corner count");
    if (vert_count_in_face < 3)
      return refuse(cursor.line_number, "face has fewer than three corners");
    // Every corner takes at least two characters of the line.
    if (static_cast<std::size_t>(vert_count_in_face) > line.size() / 2 + 1)
      return refuse(cursor.line_number, "face line has fewer indices than its count");
    if (static_cast<long long>(mesh.corners.size()) + vert_count_in_face > INT_MAX / 2)
      return refuse(cursor.line_number, "more corners than a mesh holds");
    for (int k = 1; k <= vert_count_in_face; ++k) {
      int index = 0;
      if (!next_token(line, token))
        return refuse(cursor.line_number, "face line has fewer indices than its count");
      if (!to_int(token, index) || index < 0 || index >= vertex_count)
        return refuse(cursor.line_number, "corner index outside the vertex list");
      mesh.corners.push_back(index);
    }
    mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
    if (colours && has_token(line)) colours->face_colours = true;
  }
  return true;
}

// Why the viewer's reader refuses a first line that is not "OFF"; empty when
// the line shows no cause beyond that.
std::string header_cause(std::string_view line) {
  if (!has_token(line)) return "blank line; the viewer's dialect has none";
  const std::string_view data = without_comment(line);
  std::string_view rest = data, token;
  if (!next_token(rest, token)) return "comment line; the viewer's dialect has none";
  if (token[0] == '{') return "an object in braces ({ ... }); the viewer's dialect starts with a line \"OFF\"";
  const Keyword keyword = read_keyword(token);
  const std::string name(token.substr(0, keyword.length));
  switch (keyword.kind) {
    case Keyword::counts:
      return "no header, the file starts with its counts; the viewer's dialect starts with a line \"OFF\"";
    case Keyword::other_dimension:
      return "header " + name + " announces other than three coordinates per vertex; the viewer reads only OFF";
    case Keyword::unknown: {
      const std::string word = shown(token);
      return word.empty() ? "" : "header " + word + "; the viewer reads only OFF";
    }
    case Keyword::off:
      break;
  }
  std::string_view after = rest, next;
  const bool more = next_token(after, next);
  if (keyword.length == token.size() && more && next == "BINARY")
    return "binary OFF (header " + name + " BINARY); the viewer reads only text";
  if (name != "OFF") return "header " + name + "; the viewer reads only OFF";
  if (keyword.length < token.size() || more)
    return "counts on the header line; the viewer's dialect has \"OFF\" alone on line 1";
  if (data.size() < line.size()) return "comment on the header line; the viewer's dialect has \"OFF\" alone on line 1";
  return "white space around OFF; the viewer's dialect has \"OFF\" alone on line 1";
}

// How far the first lines of a stream settle whether it is read on.
enum class HeaderVerdict { undecided, refused, accepted };

// A header line, or the first token of one, is judged by at most this many
// characters: more cannot make a header of what they do not begin.
constexpr std::size_t header_window = 4096;

// The blank and comment lines at a stream's start that have been passed
// over, so that each is looked at once however the stream comes in.
struct PassedLines {
  std::size_t characters = 0;
  long long lines = 0;
};

// The lenient reader's header from the start of a stream (`ended`: that is
// the whole stream): the first line that is not blank or a comment, judged by
// its first token as parse() judges it, once that token is whole.
HeaderVerdict lenient_header(std::string_view start, bool ended, PassedLines& passed, OffReadError* error) {
  Cursor cursor{start.data() + passed.characters, start.data() + start.size(), passed.lines};
  std::string_view line;
  while (next_line(cursor, line)) {
    const bool whole_line = cursor.next != cursor.end || start.back() == '\n' || ended;
    const std::string_view data = without_comment(line);
    if (!has_token(data)) {
      if (!whole_line) return HeaderVerdict::undecided;
      passed = {static_cast<std::size_t>(cursor.next - start.data()), cursor.line_number};
      continue;
    }
    std::string_view rest = data, token;
    next_token(rest, token);
    const bool whole_token =
        whole_line || token.data() + token.size() != data.data() + data.size() || data.size() < line.size();
    if (!whole_token && token.size() < header_window) return HeaderVerdict::undecided;
    const Keyword keyword = read_keyword(token);
    if (keyword.kind != Keyword::other_dimension && keyword.kind != Keyword::unknown) return HeaderVerdict::accepted;
    fail(error, cursor.line_number, header_refusal(token, keyword));
    return HeaderVerdict::refused;
  }
  return ended ? HeaderVerdict::accepted : HeaderVerdict::undecided;
}

// The viewer's reader's header from the start of a stream: line 1 is "OFF".
// A stream refused here is refused as strict_refusal_cause names the cause;
// whether --lenient reads the rest is not known, only whether it may.
HeaderVerdict strict_header(std::string_view start, bool ended, OffReadError* error) {
  const std::string_view window = start.substr(0, header_window);
  const void* lf = std::memchr(window.data(), '\n', window.size());
  if (!lf && !ended && window.size() < header_window) return HeaderVerdict::undecided;
  if (start.empty()) return HeaderVerdict::accepted;  // the text is read, and found empty
  std::string_view line = lf ? window.substr(0, static_cast<std::size_t>(static_cast<const char*>(lf) - window.data()))
                             : window;
  const std::string_view first_line = lf ? window.substr(0, line.size() + 1) : window;
  if (lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line == "OFF") return HeaderVerdict::accepted;
  std::string reason = header_cause(line);
  if (reason.empty()) reason = "first line is not \"OFF\"";
  PassedLines none;
  if (lenient_header(first_line, false, none, nullptr) != HeaderVerdict::refused) reason += " (--lenient may read it)";
  fail(error, 1, reason);
  return HeaderVerdict::refused;
}

// A number of bytes as a refusal names it.
std::string bytes_text(std::size_t bytes) {
  char text[64];
  if (bytes >= 1000000)
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  else if (bytes >= 1000)
    std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
  else
    std::snprintf(text, sizeof text, "%zu bytes", bytes);
  return text;
}

// A stream: its first lines as far as its header, and only when the header
// is one the reader reads, the rest, each part within `cap` characters.
std::optional<std::string> read_stream(int fd, bool lenient, std::size_t cap, OffReadError* error) {
  const std::size_t limit = cap == SIZE_MAX ? cap : cap + 1;
  std::string text;
  bool ended = false;
  auto read_more = [&] {
    if (!read_stream_more(fd, text, limit, ended))
      return fail(error, 0, std::string("read error: ") + std::strerror(errno));
    if (text.size() > cap) return fail(error, 0, "the stream is larger than the " + bytes_text(cap) + " this run can hold");
    return true;
  };
  HeaderVerdict verdict = HeaderVerdict::undecided;
  PassedLines passed;
  while (verdict == HeaderVerdict::undecided) {
    if (!read_more()) return std::nullopt;
    verdict = lenient ? lenient_header(text, ended, passed, error) : strict_header(text, ended, error);
  }
  if (verdict == HeaderVerdict::refused) return std::nullopt;
  while (!ended)
    if (!read_more()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<MeshArrays> parse_off_lenient(std::string_view text, OffReadError* error,
                                            std::vector<long long>* face_lines, std::vector<long long>* vertex_lines,
                                            VertexColours* colours) {
  MeshArrays mesh;
  if (face_lines) face_lines->clear();
  if (vertex_lines) vertex_lines->clear();
  if (colours) *colours = VertexColours();
  if (!parse(text, mesh, error, face_lines, vertex_lines, colours)) return std::nullopt;
  // adjacency, in the order the pairs are first met, as the viewer's reader builds it
  build_vertex_maps(mesh);
  return mesh;
}

std::optional<std::string> read_input_text(const std::string& file_name, bool lenient, std::size_t stream_cap,
                                           OffReadError* error) {
  const OpenInput input = open_input(file_name, error);
  if (input.fd < 0) return std::nullopt;
  std::optional<std::string> text =
      input.regular ? read_open_text(input, error) : read_stream(input.fd, lenient, stream_cap, error);
  close_input(input);
  return text;
}

std::optional<MeshArrays> read_off_lenient(const std::string& file_name, OffReadError* error) {
  const std::optional<std::string> text = read_input_text(file_name, true, SIZE_MAX, error);
  if (!text) return std::nullopt;
  return parse_off_lenient(*text, error);
}

OffReadError strict_refusal_cause(std::string_view text, const OffReadError& refusal) {
  if (refusal.line <= 0) return refusal;
  if (text.empty()) return {1, "empty file"};
  OffReadError cause{0, ""};
  Cursor cursor{text.data(), text.data() + text.size(), 0};
  std::string_view line;
  next_line(cursor, line);
  if (line != "OFF") {
    cause = {1, header_cause(line)};
  } else {
    // the lines the viewer's reader took as data, up to the one it refused
    while (cursor.line_number < refusal.line && next_line(cursor, line)) {
      if (!has_token(line)) {
        cause = {cursor.line_number, "blank line; the viewer's dialect has none"};
        break;
      }
      std::string_view rest = line, token;
      next_token(rest, token);
      if (token[0] == '#') {
        cause = {cursor.line_number, "comment line; the viewer's dialect has none"};
        break;
      }
    }
  }
  if (cause.reason.empty()) return refusal;
  if (parse_off_lenient(text)) cause.reason += " (--lenient reads it)";
  return cause;
}
