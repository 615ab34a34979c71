#pragma once

// Writing OFF in the viewer's dialect.

#include <string>

#include "sqrt2/export.h"
#include "sqrt2/mesh.h"
#include "sqrt2/mesh_view.h"
#include "sqrt2/write_options.h"

namespace sqrt2 {

// The OFF text of `mesh`, the batch tool's bytes: "OFF", the counts, a line
// per vertex, a line per face. With `colours` (one per vertex) "COFF", each
// vertex's colour after its coordinates (integers rounded to nearest and
// held to 0 .. 255, or floats written as the coordinates). Throws mesh_error
// for arrays that are no mesh or colours of another count.
SQRT2_API std::string format_off(const Mesh& mesh, const WriteOptions& options = {}, const Colours* colours = nullptr);
// The same of arrays the caller holds, read in place.
SQRT2_API std::string format_off(const MeshView& mesh, const WriteOptions& options = {},
                                 const Colours* colours = nullptr);

// Writes format_off(mesh) to `path` through a temporary file renamed over it
// once complete, so `path` holds its old content or the whole new text. A
// name of one of the process's own descriptors (/dev/stdout, /dev/fd/N) is
// written to that descriptor instead, nothing replaced. Throws write_error
// when that fails, mesh_error as format_off.
SQRT2_API void write_off(const std::string& path, const Mesh& mesh, const WriteOptions& options = {},
                         const Colours* colours = nullptr);
// The same of arrays the caller holds, read in place.
SQRT2_API void write_off(const std::string& path, const MeshView& mesh, const WriteOptions& options = {},
                         const Colours* colours = nullptr);

}  // namespace sqrt2
