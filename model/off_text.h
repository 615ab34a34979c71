#pragma once

// The pieces of OFF text that every reader of it shares: lines, tokens and
// the atoi/atof rules for numbers, and reading a file whole.

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "model/off_reader.h"

namespace off_text {

// White space as the "C" locale's isspace has it.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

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

// The atoi rule: optional sign, then the longest run of decimal digits; no
// digits read as 0. A value beyond int is refused (atoi leaves it undefined).
inline bool to_int(std::string_view token, int& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
    negative = token[i] == '-';
    ++i;
  }
  long long magnitude = 0;
  for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (token[i] - '0');
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
  }
  long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT_MAX || signed_value < INT_MIN) return false;
  value = static_cast<int>(signed_value);
  return true;
}

// The atof rule in the "C" locale: the longest valid prefix of the token as a
// double (no prefix reads as 0.0), then narrowed to float.
float to_float(std::string_view token);

// The whole text of a regular file; anything else (missing file, directory,
// pipe, device) gives nothing and fills `error` when given.
std::optional<std::string> read_text_file(const std::string& file_name, OffReadError* error);

}  // namespace off_text
