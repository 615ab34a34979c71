#pragma once

// The OFF reader: a text buffer or a file in, a complete Model with its three
// adjacency maps out.

#include <optional>
#include <string>
#include <string_view>

#include "model/model.h"
#include "sqrt2/error.h"
#include "sqrt2/mesh.h"

// Parses OFF text: first line exactly "OFF", then "V F ...", V vertex lines of
// at least three numbers and F face lines "n i1 ... in". Lines end at LF (a CR
// before the LF is part of the line end); extra tokens and lines are ignored.
// Numbers follow atoi/atof in the "C" locale, coordinates narrowed to float.
// Returns nothing, and fills `error` when given, for text that is not OFF or
// breaks the limits: counts missing, negative or beyond int, fewer lines than
// V + F, a vertex line of fewer than three tokens, a face of fewer than three
// corners or fewer than n + 1 tokens, a corner index outside 0 .. V - 1.
std::optional<Model> parse_off(std::string_view text, sqrt2::off_error* error = nullptr);

// The same reading into flat arrays, without their neighbour lists: parse_off
// gives model_from_arrays of it and of build_neighbour_lists of it.
std::optional<sqrt2::Mesh> parse_off_arrays(std::string_view text, sqrt2::off_error* error = nullptr);

// Reads a regular file whole and parses it. Anything else (missing file,
// directory, pipe, device) gives nothing and an error.
std::optional<Model> read_off_file(const std::string& file_name, sqrt2::off_error* error = nullptr);
std::optional<sqrt2::Mesh> read_off_arrays(const std::string& file_name, sqrt2::off_error* error = nullptr);
