#pragma once

// The side file of sharp features: one item a line, '#' to the end of a line
// a comment, blank lines skipped.
//   i j [s]    the edge between 0-based vertices i and j, sharpness s (a
//              number 0 or more, or inf; none: infinitely sharp)
//   corner v   vertex v pinned

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/features.h"

struct CreaseFileError {
  long long line = 0;  // 1-based
  std::string reason;
};

// The features of `text`, and in `item_lines` (when given) the line of each
// edge, then of each corner. Nullopt, with the line and the reason, for a
// line that is no item.
std::optional<Features> parse_creases(std::string_view text, CreaseFileError* error = nullptr,
                                      std::vector<long long>* item_lines = nullptr);

// The features of the regular file `path`, as parse_creases reads them.
// Nullopt when it cannot be read, with `error_number` the errno of the fault
// (EISDIR for a folder, EINVAL for another kind of file) and error->line 0,
// or when a line is no item, with `error_number` 0.
std::optional<Features> read_creases_file(const std::string& path, CreaseFileError* error,
                                          std::vector<long long>* item_lines, int& error_number);

// The text of `features`: edges, then corners; an infinite sharpness is left
// out, a finite one written with the digits that read back to the same float.
std::string format_creases(const Features& features);

// Replaces `path` with the text of `features`, written beside it to a
// temporary file first, so `path` holds its old text or all of the new one.
// False with errno set when anything fails.
bool write_creases_file(const Features& features, const std::string& path);
