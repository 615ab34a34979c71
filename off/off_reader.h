#pragma once

// The OFF reader: a text buffer or a file in, a complete Model with its three
// adjacency maps out.

#include <optional>
#include <string>
#include <string_view>

#include "model/mesh_arrays.h"
#include "model/model.h"
#include "off/off_error.h"

// Parses OFF text: first line exactly "OFF", then "V F ...", V vertex lines of
// at least three numbers and F face lines "n i1 ... in". Lines end at LF (a CR
// before the LF is part of the line end); extra tokens and lines are ignored.
// Numbers follow atoi/atof in the "C" locale, coordinates narrowed to float.
// Returns nothing, and fills `error` when given, for text that is not OFF or
// breaks the limits: counts missing, negative or beyond int, fewer lines than
// V + F, a vertex line of fewer than three tokens, a face of fewer than three
// corners or fewer than n + 1 tokens, a corner index outside 0 .. V - 1.
std::optional<Model> parse_off(std::string_view text, OffReadError* error = nullptr);

// The same reading into flat arrays: parse_off gives model_from_arrays of it.
std::optional<MeshArrays> parse_off_arrays(std::string_view text, OffReadError* error = nullptr);

// Reads a regular file whole and parses it. Anything else (missing file,
// directory, pipe, device) gives nothing and an error.
std::optional<Model> read_off_file(const std::string& file_name, OffReadError* error = nullptr);
std::optional<MeshArrays> read_off_arrays(const std::string& file_name, OffReadError* error = nullptr);
