#pragma once

// The OFF writer: a mesh's vertex and face lists as OFF text in the dialect
// the reader reads, in memory or as a file.

#include <cstddef>
#include <string>

#include "model/mesh_arrays.h"
#include "model/model.h"
#include "model/vertex_colours.h"

// How coordinates are written: %g with six significant digits, or exact, each
// with the fewest digits that the reader reads back to the same float
// (numbers::write_exact_float in numbers/format_number.h).
enum class CoordinateDigits { six, exact };

// How the flat arrays are written. With `colours` of 3 or 4 channels, one
// colour per vertex, the text is COFF and each vertex line ends with its
// colour: integers rounded to nearest and held to 0 .. 255, or floats written
// as the coordinates are. No colours, or none of their channels, give OFF.
struct OffWriting {
  CoordinateDigits digits = CoordinateDigits::six;
  const VertexColours* colours = nullptr;
};

// The whole text: "OFF" (or "COFF"), "V F 666", one "x y z" line per vertex,
// one "n i1 ... in " line per face (a blank after every index). The adjacency
// lists are not written. Equal meshes give equal bytes on any number of threads.
std::string format_off(const MeshArrays& mesh, const OffWriting& writing = {});
// The same of arrays read in place.
std::string format_off(const sqrt2::MeshView& mesh, const OffWriting& writing = {});

// The same text of a Model, six digits and no colours: the bytes of the flat
// arrays of the same mesh. Of a vertex only the first three coordinates are
// written, of a face record its count and that many corners. A Model whose
// records the flat arrays cannot hold (a vertex of fewer than three
// coordinates, a face record without its count or with fewer corners) gives "".
std::string format_off(const Model& model);

// Replaces the file `path` with the text as files::replace_file replaces it:
// `path` holds the old text or all of the new one. Returns false with errno
// set when anything fails.
bool write_off_file(const MeshArrays& mesh, const std::string& path, const OffWriting& writing = {});
bool write_off_file(const sqrt2::MeshView& mesh, const std::string& path, const OffWriting& writing = {});
// A Model's text as format_off(model); a Model it gives "" for is refused (EINVAL).
bool write_off_file(const Model& model, const std::string& path);

// Writes the text to what `path` names once its links are followed, as `>`
// does, as files::write_output writes it. Returns false with errno set when
// anything fails.
bool write_off_output(const MeshArrays& mesh, const std::string& path, const OffWriting& writing = {});

