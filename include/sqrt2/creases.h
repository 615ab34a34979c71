#pragma once

// The side file of sharp features that the batch tool's --creases reads and
// --creases-out writes: one item a line, '#' comments; "i j" an infinitely
// sharp edge of 0-based vertices, "i j s" one of sharpness s, "corner v" a
// pinned vertex. The arrays are those of RefineOptions and Refined.

#include <string>
#include <vector>

#include "sqrt2/export.h"

namespace sqrt2 {

struct Creases {
  std::vector<int> edges;        // pairs i j at 2k, 2k + 1
  std::vector<float> sharpness;  // one per pair, infinity for an infinitely sharp edge
  std::vector<int> corners;      // pinned vertices
};

// The creases of the file `path`. Throws file_error for a file that cannot be
// read, off_error with the line for a line that is no item.
SQRT2_API Creases read_creases(const std::string& path);

// Replaces `path` with the text of `creases` once it is complete (sharpness
// one per pair, or none: every edge infinitely sharp). Throws mesh_error for
// arrays of the wrong sizes, write_error when the file cannot be written.
SQRT2_API void write_creases(const std::string& path, const Creases& creases);

}  // namespace sqrt2
