#pragma once

// Reading OFF text as the batch tool and the library read it: the viewer's
// dialect with its refusals named (parse_off_strict), or leniently
// (parse_off_lenient), with the file lines and the vertex colours when asked.

#include <optional>
#include <string_view>

#include "sqrt2/error.h"
#include "sqrt2/mesh.h"

// What is taken beside the mesh, each when not null.
struct ReadRequest {
  bool lenient = false;
  sqrt2::FileLines* lines = nullptr;   // the file line of each face and vertex (0 for every one of binary OFF)
  sqrt2::Colours* colours = nullptr;   // leniently: the vertex colours of a file whose header has C; else none
  bool* face_colours = nullptr;        // leniently: whether its faces have colours; else false
};

// The mesh of `text`, or nothing with `error` (when given) saying what is
// refused and on which line. The neighbour lists are left to the steps
// (pipeline/steps.h).
std::optional<sqrt2::Mesh> read_mesh(std::string_view text, const ReadRequest& request,
                                     sqrt2::off_error* error = nullptr);
