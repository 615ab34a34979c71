#pragma once

// The pieces of OFF text that every reader of it shares: lines, tokens,
// refusals, and the judging of a stream's start (the numbers are read by
// numbers/scan_number.h, files and streams by files/read_file.h).

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "files/read_file.h"
#include "sqrt2/error.h"

namespace off_text {

// Fills `error`, when given, with `line` and `reason`; returns false, which a
// reader returns at once.
inline bool fail(sqrt2::off_error* error, long long line, const std::string& reason) {
  if (error) *error = sqrt2::off_error(line, reason);
  return false;
}

// White space as the "C" locale's isspace has it: blank, and \t \n \v \f \r
// (the codes 9 to 13).
inline bool is_space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

// The text is walked line by line; `line_number` is that of the last line taken.
struct Cursor {
  const char* next;
  const char* end;
  long long line_number;
};

// Takes the next line, without its line end. False at the end of the text.
inline bool next_line(Cursor& cursor, std::string_view& line) {
  if (cursor.next == cursor.end) return false;
  const char* begin = cursor.next;
  const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(cursor.end - begin));
  const char* stop = lf ? static_cast<const char*>(lf) : cursor.end;
  cursor.next = lf ? stop + 1 : cursor.end;
  if (lf && stop != begin && stop[-1] == '\r') --stop;
  line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
  ++cursor.line_number;
  return true;
}

inline long long count_lines(const char* begin, const char* end) {
  long long lines = 0;
  while (begin != end) {
    const void* lf = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin));
    ++lines;
    if (!lf) break;
    begin = static_cast<const char*>(lf) + 1;
  }
  return lines;
}

// Takes the next token of `line`, the maximal run of non-white characters.
inline bool next_token(std::string_view& line, std::string_view& token) {
  std::size_t i = 0;
  while (i < line.size() && is_space(line[i])) ++i;
  if (i == line.size()) {
    line = std::string_view();
    return false;
  }
  std::size_t j = i;
  while (j < line.size() && !is_space(line[j])) ++j;
  token = line.substr(i, j - i);
  line.remove_prefix(j);
  return true;
}

// A line without its comment, which runs from the first '#' to the line end.
inline std::string_view without_comment(std::string_view line) {
  const void* hash = std::memchr(line.data(), '#', line.size());
  return hash ? line.substr(0, static_cast<std::size_t>(static_cast<const char*>(hash) - line.data())) : line;
}

inline bool has_token(std::string_view line) {
  for (char c : line)
    if (!is_space(c)) return true;
  return false;
}

// Takes the next line that holds a token once its comment is cut off, without
// the comment; blank and comment lines are passed over.
inline bool next_data_line(Cursor& cursor, std::string_view& line) {
  while (next_line(cursor, line)) {
    line = without_comment(line);
    if (has_token(line)) return true;
  }
  return false;
}

// The judge of a stream's start that a reader of OFF text gives
// read_input_text: refusing, it fills `error` when given.
using StreamHeader = files::StreamVerdict (*)(std::string_view start, bool ended, files::PassedLines& passed,
                                              sqrt2::off_error* error);

// A header line, or the first token of one, is judged by at most this many
// characters: more cannot make a header of what they do not begin.
constexpr std::size_t header_window = 4096;

// files::read_whole_input of `file_name` with `header` as its judge; every
// refusal, the judge's or of the file or stream, fills `error` when given
// (line 0 for a fault of the file or stream).
std::optional<std::string> read_input_text(const std::string& file_name, StreamHeader header, std::size_t stream_cap,
                                           sqrt2::off_error* error);

}  // namespace off_text
