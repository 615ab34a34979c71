#pragma once

// Reading OFF: a file or text in memory, in the viewer's strict dialect or
// leniently, into a Mesh.

#include <string>
#include <string_view>

#include "sqrt2/export.h"
#include "sqrt2/mesh.h"

namespace sqrt2 {

struct ReadOptions {
  // false: the viewer's dialect only ("OFF" alone on the first line, counts
  // on the second, nothing else); true: blank lines and comments, the C, N
  // and ST headers, counts on the header line, binary OFF.
  bool lenient = false;
  int threads = 0;  // threads for the reading, 1 or more; 0: every core the process may run on
};

// The mesh of OFF text `text`, exactly what the batch tool reads from it.
// `lines`, when given, gets the file line of each face and vertex (0 for
// every one of binary OFF); `colours`, when given and reading leniently, the
// vertex colours of a file whose header has C (otherwise none). Throws
// off_error with the line and the cause of what is refused (strictly also
// counts from a line that holds none, which the viewer reads as an empty
// mesh), mesh_error for threads below 0.
SQRT2_API Mesh parse_off(std::string_view text, const ReadOptions& options = {}, FileLines* lines = nullptr,
                         Colours* colours = nullptr);

// parse_off of the whole of regular file `path`; a file that cannot be read
// (missing, a folder, a device, a pipe) throws file_error.
SQRT2_API Mesh read_off(const std::string& path, const ReadOptions& options = {}, FileLines* lines = nullptr,
                        Colours* colours = nullptr);

}  // namespace sqrt2
