#pragma once

// The lenient OFF reader: the OFF that people exchange, read into the same
// flat arrays as the viewer's reader, for the batch tool. The viewer itself
// reads only its own dialect (off/off_reader.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "off/off_text.h"
#include "sqrt2/error.h"
#include "sqrt2/mesh.h"

// Parses OFF text or binary OFF. Beyond the viewer's dialect it reads:
//   - blank lines and comments (from '#' to the line end) anywhere;
//   - the header keywords OFF, COFF, NOFF, NCOFF, CNOFF, STOFF, STCOFF,
//     STNOFF, STCNOFF, ... (ST, then C and N in either order, each at most
//     once), the values they add after x y z being ignored like any extra
//     token; counts on the header line, also fused to the keyword
//     ("OFF8 6 12"); no keyword at all when the first line holds the counts;
//   - "OFF BINARY" (also with N and ST, not C): 32-bit counts V F E, V
//     vertices of 32-bit floats, per face 32-bit ints n, n corners and a
//     colour count followed by that many 32-bit values; big-endian unless
//     only the little-endian counts fit the file's size. Faces of n and n
//     corners alone (no colour count) when those, and not the others, end
//     exactly at the file's end, in either byte order;
//   - one object in geomview's braces: "{", perhaps "=", the object, "}",
//     appearance blocks ("appearance { ... }") before or after it skipped,
//     also one that starts the file without braces; "INST geom { ... }"
//     (in braces or not) as the object inside, an INST with a transform or
//     any other part being refused, naming it.
// Headers announcing other than three coordinates (4OFF, nOFF) and anything
// that is no OFF header are refused, and so are counts that are no numbers
// (parse_off_arrays reads them as 0). Numbers, lines and limits are those of
// parse_off_arrays, whose result this equals for the same data written in
// the viewer's dialect. Returns nothing, and fills `error` when given, for
// what is refused; a binary fault has line 0. `face_lines` and `vertex_lines`,
// when given, get the file line of each face and vertex (0 for every one in
// binary OFF). `colours`, when given, gets the vertex colours of a text file
// whose header has C (3 or 4 values after x y z and the normal, before the
// texture coordinates, or none at all when only the faces have colours; a
// vertex with another number of values than 3 or 4, or than the first
// vertex, is refused); otherwise it is left without channels.
// `face_colours`, when given, gets whether a face of a text file has colours.
// The neighbour lists are left to the caller (build_neighbour_lists).
std::optional<sqrt2::Mesh> parse_off_lenient(std::string_view text, sqrt2::off_error* error = nullptr,
                                             std::vector<long long>* face_lines = nullptr,
                                             std::vector<long long>* vertex_lines = nullptr,
                                             sqrt2::Colours* colours = nullptr, bool* face_colours = nullptr);

// The lenient reader's judge of a stream's start (off_text::StreamHeader):
// the first line that is not blank or a comment, refused as parse_off_lenient
// refuses it once its first token is whole.
files::StreamVerdict lenient_stream_header(std::string_view start, bool ended, files::PassedLines& passed,
                                           sqrt2::off_error* error);

// off_text::read_input_text with that judge and no cap, then parse_off_lenient.
std::optional<sqrt2::Mesh> read_off_lenient(const std::string& file_name, sqrt2::off_error* error = nullptr);
