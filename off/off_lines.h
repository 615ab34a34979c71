#pragma once

// The vertex and face lines of an OFF text, read alike by the viewer's reader
// and the lenient one: short plain lines on the fast path
// (off/off_wide_lines.h), any other by a walk over its characters.

#include <string_view>
#include <vector>

#include "off/off_text.h"
#include "sqrt2/error.h"
#include "sqrt2/mesh.h"

namespace off_lines {

// What the two readers' lines differ in.
struct LineRules {
  bool data_lines = false;              // blank and comment lines passed over, comments cut off
  const char* fewer_vertex_lines = "";  // the reason when no vertex line is left
  const char* fewer_face_lines = "";
  long long counts_line = 0;  // where a text of fewer lines than the counts announce is refused
};

// What is taken from the lines beside the mesh, each when not null.
struct LineRecords {
  std::vector<long long>* vertex_lines = nullptr;  // the line of each vertex
  std::vector<long long>* face_lines = nullptr;    // the line of each face
  // With vertex_colours the vertices' colours: 3 or 4 values after x y z and
  // values_before_colour more, then values_after_colour; the first vertex
  // sets the count (none when only the faces have colours), every other has
  // as many, or its line is refused.
  sqrt2::Colours* colours = nullptr;
  bool* face_colours = nullptr;  // set when a face has colours (anything after its corners)
  bool vertex_colours = false;
  int values_before_colour = 0;
  int values_after_colour = 0;
  off_text::Cursor* after_faces = nullptr;  // the cursor past the last face line
};

// Reads the counts "V F" from `line` (`first_count`, when not empty, is V,
// already taken from the header line): false, with `line_number` and the
// reason in `error` when given, for fewer than two numbers, a number beyond
// int or a negative one.
bool read_counts(std::string_view line, std::string_view first_count, long long line_number, int& vertex_count,
                 int& face_count, sqrt2::off_error* error);

// Whether the counts read_counts reads from `line` (and `first_count`) are
// numbers: each of the first two tokens starts with a digit, after a sign or
// none. read_counts reads any other token as 0, as atoi does.
bool holds_counts(std::string_view line, std::string_view first_count);

// Reads `vertex_count` vertex lines of at least three numbers and then
// `face_count` face lines "n i1 ... in" from `cursor` on, into the positions,
// face offsets and corners of `mesh`, which starts empty. False, with the
// first faulty line and its reason in `error` when given, at a fault; a text
// of fewer lines than the counts announce is refused as such, at
// rules.counts_line, before any fault of its lines. The vertex maps are left
// to the caller.
bool read_lines(off_text::Cursor cursor, int vertex_count, int face_count, const LineRules& rules,
                const LineRecords& records, sqrt2::Mesh& mesh, sqrt2::off_error* error);

// The same in the viewer's dialect, from `body` to `end`, on several threads
// (values bit for bit the same); false at any fault, without naming it: read_lines
// then names it.
bool read_lines_in_pieces(const char* body, const char* end, int vertex_count, int face_count, sqrt2::Mesh& mesh);

}  // namespace off_lines
