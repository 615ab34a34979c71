#pragma once

// The OFF writer: the vertex and face lists of a Model, or of the flat
// arrays, as OFF text in the dialect the reader reads.

#include <string>

#include "model/mesh_arrays.h"
#include "model/model.h"
#include "model/vertex_colours.h"

// The file's whole text: "OFF", "V F 666", one "x y z" line per vertex with
// six significant digits (%g), one "n i1 ... in " line per face (a blank after
// every index). The adjacency maps are not written.
std::string format_off(const Model& model);
// How the flat arrays' coordinates are written: with six significant digits
// as above, or exact, each with the fewest digits that the reader reads back
// to the same float (write_exact_float in off/exact_float.h).
enum class CoordinateDigits { six, exact };

// The same text for the flat arrays: equal meshes give equal bytes.
std::string format_off(const MeshArrays& mesh, CoordinateDigits digits = CoordinateDigits::six);

// The flat arrays with one colour per vertex (`colours` has as many as the
// mesh has vertices): "COFF", then each vertex line with its colour's 3 or 4
// values after the coordinates, integers (rounded to nearest, held to
// 0 .. 255) or floats written as the coordinates are. Colours without
// channels give format_off(mesh, digits).
std::string format_off(const MeshArrays& mesh, const VertexColours& colours,
                       CoordinateDigits digits = CoordinateDigits::six);

// Writes format_off(model) to `path` through a temporary file beside it that
// is renamed over `path` only when complete and flushed, so `path` always
// holds either its old content or the whole new text; a replaced file keeps
// its permission bits, and a link at `path` is replaced, not followed. An
// existing file we may not write, and a device, pipe or socket, are left as
// they are. In a folder we may not
// write, an existing regular file we may write is overwritten in place; only
// there can a failure (an I/O error, or the process ending, once its length
// is reserved) cost the old content. Returns false with errno set, leaving
// `path` untouched otherwise, when anything fails.
bool write_off_file(const Model& model, const std::string& path);
bool write_off_file(const MeshArrays& mesh, const std::string& path,
                    CoordinateDigits digits = CoordinateDigits::six);
bool write_off_file(const MeshArrays& mesh, const VertexColours& colours, const std::string& path,
                    CoordinateDigits digits = CoordinateDigits::six);

// Writes the text of write_off_file(mesh, colours, ...) to what `path` names
// once its symbolic links are followed, as `>` and cp write: a regular file
// where the links end (or nothing there, made) is replaced as write_off_file
// replaces it, the temporary file beside it; a FIFO (once it has a reader),
// a pipe such as /dev/stdout, a device such as /dev/null or a terminal is
// written straight, with no temporary file. A folder is refused (EISDIR).
// Returns false with errno set when anything fails.
bool write_off_output(const MeshArrays& mesh, const VertexColours& colours, const std::string& path,
                      CoordinateDigits digits = CoordinateDigits::six);

// Saves `model` as "tmp_" + current_file_name in the working directory.
// A file that cannot be written is not written; nothing is reported.
void save_model(const Model& model);
