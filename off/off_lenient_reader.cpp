#include "off/off_lenient_reader.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "off/off_keyword.h"
#include "off/off_lines.h"
#include "off/off_text.h"
#include "parallel/parallel.h"

using namespace off_keyword;
using namespace off_text;
using files::PassedLines;
using files::StreamVerdict;

namespace {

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

// The first word of `line`, which starts at a token: up to white space or a brace.
std::string_view first_word(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && !is_space(line[n]) && line[n] != '{' && line[n] != '}') ++n;
  return line.substr(0, n);
}

// Whether the first token of `line` (which starts at it) opens what geomview
// wraps an object in: braces, an appearance block, an INST.
bool opens_a_wrapping(std::string_view line) {
  return line[0] == '{' || starts_with_word(line, "appearance") || starts_with_word(line, "INST");
}

// Why an INST whose part `line` starts with is refused: a transform, or any
// other part than its geom.
std::string inst_refusal(std::string_view line) {
  const std::string_view word = first_word(line);
  if (word == "transform" || word == "transforms" || word == "tlist")
    return "INST with a transform (" + std::string(word) + "); only an INST without one is read";
  const std::string name = shown(word.empty() ? line.substr(0, 1) : word);
  return "INST part " + (name.empty() ? std::string("that is no word") : name) +
         " is not read; only INST geom { OFF ... }";
}

// How the object is wrapped: an INST, and the braces opened after it that
// are open where the object starts (those of "geom { ... }").
struct Wrapping {
  bool inst = false;
  int braces_inside_inst = 0;
};

// geomview's tools write an object in braces: "{", perhaps "=", the object and
// "}", with appearance blocks ("appearance { ... }", braces nested inside)
// before or after the object; a file may also start with an appearance
// block, without braces; and an INST ("INST geom { OFF ... }", in braces or
// not) without a transform holds the object as it is. `line` starts at the
// first token; moves it, and `cursor`, to the object's first token. What
// follows the object's faces is not read, as lines after the faces never
// are, but for an INST's transform (check_inst_end).
bool enter_object(Cursor& cursor, std::string_view& line, Wrapping& wrapping, sqrt2::off_error* error) {
  int braces = 0;             // open around the object
  bool first = true;          // at the first token, where the braces may open
  int depth = 0;              // inside an appearance block
  bool block_wanted = false;  // after the word "appearance"
  bool geom_wanted = false;   // after an INST's word "geom"
  bool geom_taken = false;
  int inst_braces = 0;  // braces open where INST stands
  long long appearance_line = 0;
  for (;;) {
    line = from_first_token(line);
    if (line.empty()) {
      if (next_data_line(cursor, line)) continue;
      if (block_wanted) return fail(error, appearance_line, "appearance without its block { ... }");
      if (depth > 0) return fail(error, appearance_line, "appearance block without its closing }");
      return fail(error, cursor.line_number,
                  braces > 0 ? "braces hold no OFF object" : "no OFF object after the appearance block");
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
    } else if (line[0] == '{' && (first || geom_wanted)) {
      ++braces;
      geom_wanted = false;
      line.remove_prefix(1);
    } else if (line[0] == '=') {
      line.remove_prefix(1);
    } else if (starts_with_word(line, "appearance")) {
      block_wanted = true;
      appearance_line = cursor.line_number;
      line.remove_prefix(std::string_view("appearance").size());
    } else if (!wrapping.inst && starts_with_word(line, "INST")) {
      wrapping.inst = true;
      inst_braces = braces;
      line.remove_prefix(std::string_view("INST").size());
    } else if (wrapping.inst && !geom_taken && starts_with_word(line, "geom")) {
      geom_wanted = geom_taken = true;
      line.remove_prefix(std::string_view("geom").size());
    } else if (line[0] == '}') {
      return fail(error, cursor.line_number, "braces hold no OFF object");
    } else if (wrapping.inst && !geom_taken) {
      return fail(error, cursor.line_number, inst_refusal(line));
    } else {
      wrapping.braces_inside_inst = braces - inst_braces;
      return true;
    }
    first = false;
  }
}

// What follows the faces of an INST's object, from `cursor` on: the braces
// still open around the object (`open_braces`) are passed over with what
// they hold, as what follows faces is never read; then the INST ends at its
// closing brace or at the end of the text, and any part of it there (a
// transform) is refused, naming it.
bool check_inst_end(Cursor cursor, int open_braces, sqrt2::off_error* error) {
  std::string_view line;
  int depth = open_braces;
  while (next_data_line(cursor, line)) {
    for (line = from_first_token(line); !line.empty(); line = from_first_token(line)) {
      if (line[0] == '}') {
        if (depth == 0) return true;
        --depth;
        line.remove_prefix(1);
      } else if (depth > 0 && line[0] == '{') {
        ++depth;
        line.remove_prefix(1);
      } else if (depth > 0) {
        line.remove_prefix(first_word(line).size());
      } else {
        return fail(error, cursor.line_number, inst_refusal(line));
      }
    }
  }
  return true;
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
bool parse_binary_body(std::string_view data, bool big_endian, int stride, FaceLayout layout, sqrt2::Mesh& mesh,
                       sqrt2::off_error* error) {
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
bool parse_binary(std::string_view data, const Keyword& keyword, sqrt2::Mesh& mesh, sqrt2::off_error* error) {
  const int stride = 3 + (keyword.normals ? 3 : 0) + (keyword.texture ? 2 : 0);
  if (data.size() < 12) return fail(error, 0, "binary OFF: the file ends before its counts");
  // Faces without colour counts when they, and the common faces in neither
  // byte order, use the data exactly to its end (big-endian first): a file
  // of them is complete, and a common one may have bytes after its faces.
  constexpr FaceLayout common = FaceLayout::with_colour_count, corners_only = FaceLayout::corners_only;
  sqrt2::off_error corners_only_error;
  bool corners_only_fit = false;
  if (!faces_end_at_the_end(data, true, stride, common) && !faces_end_at_the_end(data, false, stride, common)) {
    for (bool big_endian : {true, false}) {
      if (!faces_end_at_the_end(data, big_endian, stride, corners_only)) continue;
      sqrt2::off_error* const first_error = corners_only_fit ? nullptr : &corners_only_error;
      if (parse_binary_body(data, big_endian, stride, corners_only, mesh, first_error)) return true;
      corners_only_fit = true;
      mesh = sqrt2::Mesh();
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
    mesh = sqrt2::Mesh();
  }
  return parse_binary_body(data, false, stride, common, mesh, error) || refuse();
}

// Fills `mesh`, which starts empty.
// `face_lines` and `vertex_lines`, when not null, get each face's and vertex's
// line (0 in binary OFF).
// `colours`, when not null, gets the vertex colours of a COFF text file,
// `face_colours` whether its faces have colours.
bool parse(std::string_view text, sqrt2::Mesh& mesh, sqrt2::off_error* error, std::vector<long long>* face_lines,
           std::vector<long long>* vertex_lines, sqrt2::Colours* colours, bool* face_colours) {
  Cursor cursor{text.data(), text.data() + text.size(), 0};
  std::string_view line, token;

  // header: a keyword, perhaps BINARY or the counts after it, or the counts alone
  if (!next_data_line(cursor, line))
    return fail(error, cursor.line_number > 0 ? cursor.line_number : 1,
                text.empty() ? "empty file" : "nothing but blank and comment lines");
  Wrapping wrapping;
  if (opens_a_wrapping(from_first_token(line)) && !enter_object(cursor, line, wrapping, error)) return false;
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
      if (wrapping.inst) return fail(error, header_line, "binary OFF in an INST is not read");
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
  if (!off_lines::read_counts(counts_line, first_count, counts_line_number, vertex_count, face_count, error))
    return false;
  if (!off_lines::holds_counts(counts_line, first_count))
    return fail(error, counts_line_number, "counts that are no numbers");
  // vertex and face lines on several threads when there are many and no
  // comment follows the counts, nor anything read beside the mesh: lines
  // that are neither blank nor cut by a comment are read alike by both
  // readers, and the viewer's gives up at any other line (a blank one too)
  const long long lines_needed = static_cast<long long>(vertex_count) + face_count;
  if (!face_lines && !vertex_lines && !colours && !face_colours && !wrapping.inst && parallel::thread_count() > 1 &&
      lines_needed >= 2 * parallel::elements_per_thread() &&
      !std::memchr(cursor.next, '#', static_cast<std::size_t>(cursor.end - cursor.next))) {
    if (off_lines::read_lines_in_pieces(cursor.next, cursor.end, vertex_count, face_count, mesh)) return true;
    mesh = sqrt2::Mesh();
  }
  // vertex and face lines, blank and comment lines among them
  const off_lines::LineRules rules{true, "fewer vertex lines than the counts announce",
                                   "fewer face lines than the counts announce", counts_line_number};
  off_lines::LineRecords records;
  records.vertex_lines = vertex_lines;
  records.face_lines = face_lines;
  records.colours = colours;
  records.face_colours = face_colours;
  records.vertex_colours = keyword.colours;
  records.values_before_colour = keyword.normals ? 3 : 0;
  records.values_after_colour = keyword.texture ? 2 : 0;
  Cursor after_faces = cursor;
  records.after_faces = &after_faces;
  if (!off_lines::read_lines(cursor, vertex_count, face_count, rules, records, mesh, error)) return false;
  return !wrapping.inst || check_inst_end(after_faces, wrapping.braces_inside_inst, error);
}

}  // namespace

std::optional<sqrt2::Mesh> parse_off_lenient(std::string_view text, sqrt2::off_error* error,
                                            std::vector<long long>* face_lines, std::vector<long long>* vertex_lines,
                                            sqrt2::Colours* colours, bool* face_colours) {
  sqrt2::Mesh mesh;
  if (face_lines) face_lines->clear();
  if (vertex_lines) vertex_lines->clear();
  if (colours) *colours = sqrt2::Colours();
  if (face_colours) *face_colours = false;
  if (!parse(text, mesh, error, face_lines, vertex_lines, colours, face_colours)) return std::nullopt;
  return mesh;
}

StreamVerdict lenient_stream_header(std::string_view start, bool ended, PassedLines& passed, sqrt2::off_error* error) {
  // the first line that is not blank or a comment, judged by its first token
  // as parse() judges it, once that token is whole
  Cursor cursor{start.data() + passed.characters, start.data() + start.size(), passed.lines};
  std::string_view line;
  while (next_line(cursor, line)) {
    const bool whole_line = cursor.next != cursor.end || start.back() == '\n' || ended;
    const std::string_view data = without_comment(line);
    if (!has_token(data)) {
      if (!whole_line) return StreamVerdict::undecided;
      passed = {static_cast<std::size_t>(cursor.next - start.data()), cursor.line_number};
      continue;
    }
    std::string_view rest = data, token;
    next_token(rest, token);
    // (what wraps an object is judged by the reader, once the text is whole)
    if (opens_a_wrapping(from_first_token(data))) return StreamVerdict::accepted;
    const bool whole_token =
        whole_line || token.data() + token.size() != data.data() + data.size() || data.size() < line.size();
    if (!whole_token && token.size() < header_window) return StreamVerdict::undecided;
    const Keyword keyword = read_keyword(token);
    if (keyword.kind != Keyword::other_dimension && keyword.kind != Keyword::unknown) return StreamVerdict::accepted;
    fail(error, cursor.line_number, header_refusal(token, keyword));
    return StreamVerdict::refused;
  }
  return ended ? StreamVerdict::accepted : StreamVerdict::undecided;
}

std::optional<sqrt2::Mesh> read_off_lenient(const std::string& file_name, sqrt2::off_error* error) {
  const std::optional<std::string> text = read_input_text(file_name, lenient_stream_header, SIZE_MAX, error);
  if (!text) return std::nullopt;
  return parse_off_lenient(*text, error);
}
