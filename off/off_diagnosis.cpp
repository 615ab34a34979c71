#include "off/off_diagnosis.h"

#include <cstring>
#include <string>
#include <utility>

#include "off/off_keyword.h"
#include "off/off_lenient_reader.h"
#include "off/off_lines.h"
#include "off/off_reader.h"

using namespace off_keyword;
using namespace off_text;
using files::PassedLines;
using files::StreamVerdict;

namespace {

// Why a line that holds no data cannot be one of the viewer's lines: blank,
// or a comment; empty for a line with data.
std::string no_data_cause(std::string_view line) {
  if (!has_token(line)) return "blank line; the viewer's dialect has none";
  if (!has_token(without_comment(line))) return "comment line; the viewer's dialect has none";
  return "";
}

// Why the viewer's reader refuses a first line that is not "OFF"; empty when
// the line shows no cause beyond that.
std::string header_cause(std::string_view line) {
  if (std::string no_data = no_data_cause(line); !no_data.empty()) return no_data;
  const std::string_view data = without_comment(line);
  std::string_view rest = data, token;
  next_token(rest, token);
  if (token[0] == '{') return "an object in braces ({ ... }); the viewer's dialect starts with a line \"OFF\"";
  if (token.substr(0, 10) == "appearance")
    return "an appearance block (appearance { ... }); the viewer's dialect starts with a line \"OFF\"";
  if (token == "INST") return "an INST object; the viewer's dialect starts with a line \"OFF\"";
  const Keyword keyword = read_keyword(token);
  const std::string name(token.substr(0, keyword.length));
  switch (keyword.kind) {
    case Keyword::counts:
      return "no header, the file starts with its counts; the viewer's dialect starts with a line \"OFF\"";
    case Keyword::other_dimension:
      return header_refusal(token, keyword) + "; the viewer reads only OFF";
    case Keyword::unknown: {
      const std::string word = shown(token);
      return word.empty() ? "" : "header " + word + "; the viewer reads only OFF";
    }
    case Keyword::off:
      break;
  }
  std::string_view after = rest, next;
  const bool more = next_token(after, next);
  if (keyword.length == token.size() && more && next == "BINARY")
    return "binary OFF (header " + name + " BINARY); the viewer reads only text";
  if (name != "OFF") return "header " + name + "; the viewer reads only OFF";
  if (keyword.length < token.size() || more)
    return "counts on the header line; the viewer's dialect has \"OFF\" alone on line 1";
  if (data.size() < line.size()) return "comment on the header line; the viewer's dialect has \"OFF\" alone on line 1";
  return "white space around OFF; the viewer's dialect has \"OFF\" alone on line 1";
}

// `cause` with " (--lenient reads it)" when the lenient reader reads `text`.
sqrt2::off_error with_lenient_hint(std::string_view text, const sqrt2::off_error& cause) {
  if (!parse_off_lenient(text)) return cause;
  return {cause.line, cause.cause + " (--lenient reads it)"};
}

}  // namespace

StreamVerdict strict_stream_header(std::string_view start, bool ended, PassedLines&, sqrt2::off_error* error) {
  // Whether --lenient reads the rest is not known yet, only whether it may.
  const std::string_view window = start.substr(0, header_window);
  const void* lf = std::memchr(window.data(), '\n', window.size());
  if (!lf && !ended && window.size() < header_window) return StreamVerdict::undecided;
  if (start.empty()) return StreamVerdict::accepted;  // the text is read, and found empty
  std::string_view line = lf ? window.substr(0, static_cast<std::size_t>(static_cast<const char*>(lf) - window.data()))
                             : window;
  const std::string_view first_line = lf ? window.substr(0, line.size() + 1) : window;
  if (lf && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line == "OFF") return StreamVerdict::accepted;
  std::string reason = header_cause(line);
  if (reason.empty()) reason = "first line is not \"OFF\"";
  PassedLines none;
  if (lenient_stream_header(first_line, false, none, nullptr) != StreamVerdict::refused)
    reason += " (--lenient may read it)";
  fail(error, 1, reason);
  return StreamVerdict::refused;
}

sqrt2::off_error strict_refusal_cause(std::string_view text, const sqrt2::off_error& refusal) {
  if (refusal.line <= 0) return refusal;
  if (text.empty()) return {1, "empty file"};
  sqrt2::off_error cause{0, ""};
  Cursor cursor{text.data(), text.data() + text.size(), 0};
  std::string_view line;
  next_line(cursor, line);
  if (line != "OFF") {
    cause = {1, header_cause(line)};
  } else {
    // the lines the viewer's reader took as data, up to the one it refused
    while (cursor.line_number < refusal.line && next_line(cursor, line)) {
      if (std::string no_data = no_data_cause(line); !no_data.empty()) {
        cause = {cursor.line_number, no_data};
        break;
      }
    }
  }
  if (cause.cause.empty()) return refusal;
  return with_lenient_hint(text, std::move(cause));
}

std::optional<sqrt2::Mesh> parse_off_strict(std::string_view text, sqrt2::off_error* error) {
  sqrt2::off_error refusal;
  std::optional<sqrt2::Mesh> mesh = parse_off_arrays(text, &refusal);
  if (!mesh) {
    if (error) *error = strict_refusal_cause(text, refusal);
    return std::nullopt;
  }
  // the counts line, line 2, which the viewer's reader takes as counts
  // whatever it holds
  Cursor cursor{text.data(), text.data() + text.size(), 0};
  std::string_view header, counts;
  next_line(cursor, header);
  next_line(cursor, counts);
  if (off_lines::holds_counts(counts, {})) return mesh;
  const std::string reason = has_token(without_comment(counts))
                                 ? "counts that are no numbers, which the viewer reads as 0"
                                 : "comment line where the counts stand, which the viewer reads as counts of 0";
  if (error) *error = with_lenient_hint(text, {2, reason});
  return std::nullopt;
}
