#pragma once

// The OFF writer: a mesh's vertex and face lists as OFF text in the dialect
// the reader reads, in memory or as a file.

#include <cstddef>
#include <string>

#include "model/model.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"
#include "sqrt2/write_options.h"

// How the flat arrays are written (sqrt2/write_options.h: six digits or exact,
// each coordinate with the fewest digits that the reader reads back to the
// same float, numbers::write_exact_float in numbers/format_number.h; the
// threads are the caller's). With `colours` of 3 or 4 channels, one colour per
// vertex, the text is COFF and each vertex line ends with its colour: integers
// rounded to nearest and held to 0 .. 255, or floats written as the
// coordinates are. No colours, or none of their channels, give OFF.

// The whole text: "OFF" (or "COFF"), "V F 666", one "x y z" line per vertex,
// one "n i1 ... in " line per face (a blank after every index). Equal meshes
// give equal bytes on any number of threads.
std::string format_off(const sqrt2::MeshView& mesh, const sqrt2::WriteOptions& options = {},
                       const sqrt2::Colours* colours = nullptr);

// The same text of a Model, six digits and no colours: the bytes of the flat
// arrays of the same mesh. Of a vertex only the first three coordinates are
// written, of a face record its count and that many corners. A Model whose
// records the flat arrays cannot hold (a vertex of fewer than three
// coordinates, a face record without its count or with fewer corners) gives "".
std::string format_off(const Model& model);

// Replaces the file `path` with the text as files::replace_file replaces it:
// `path` holds the old text or all of the new one. Returns false with errno
// set when anything fails.
bool write_off_file(const sqrt2::MeshView& mesh, const std::string& path, const sqrt2::WriteOptions& options = {},
                    const sqrt2::Colours* colours = nullptr);
// A Model's text as format_off(model); a Model it gives "" for is refused (EINVAL).
bool write_off_file(const Model& model, const std::string& path);

// Writes the text to what `path` names once its links are followed, as `>`
// does, as files::write_output writes it. Returns false with errno set when
// anything fails.
bool write_off_output(const sqrt2::MeshView& mesh, const std::string& path, const sqrt2::WriteOptions& options = {},
                      const sqrt2::Colours* colours = nullptr);

