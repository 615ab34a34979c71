#include "model/off_reader.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// White space as the "C" locale's isspace has it.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The text is walked line by line; `line_number` is that of the last line taken.
struct Cursor {
  const char* next;
  const char* end;
  long long line_number;
};

// Takes the next line, without its line end. False at the end of the text.
bool next_line(Cursor& cursor, std::string_view& line) {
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

long long count_lines(const char* begin, const char* end) {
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
bool next_token(std::string_view& line, std::string_view& token) {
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
bool to_int(std::string_view token, int& value) {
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

locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// The atof rule in the "C" locale: the longest valid prefix of the token as a
// double (no prefix reads as 0.0), then narrowed to float.
float to_float(std::string_view token) {
  // Plain decimal tokens take the fast path; from_chars rounds exactly as
  // strtod does. Anything else (a leading '+', hex, inf, nan, out of range)
  // goes to strtod itself.
  bool plain = token[0] != '+';
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) {
      plain = false;
      break;
    }
  }
  if (plain) {
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    if (ec == std::errc()) return static_cast<float>(value);
    if (ec == std::errc::invalid_argument) return 0.0f;
  }
  // strtod needs a terminated string; the token is copied so that it cannot
  // read past the token's end.
  std::string copy(token);
  return static_cast<float>(strtod_l(copy.c_str(), nullptr, c_locale()));
}

bool fail(OffReadError* error, long long line, const char* reason) {
  if (error) {
    error->line = line;
    error->reason = reason;
  }
  return false;
}

// Fills `mesh`, which starts empty.
bool parse(std::string_view text, MeshArrays& mesh, OffReadError* error) {
  Cursor cursor{text.data(), text.data() + text.size(), 0};
  std::string_view line, token;

  // header
  if (!next_line(cursor, line) || line != "OFF") return fail(error, 1, "first line is not \"OFF\"");
  if (!next_line(cursor, line)) return fail(error, 2, "no counts line");
  int vertex_count = 0, face_count = 0;
  {
    std::string_view v_token, f_token;
    if (!next_token(line, v_token) || !next_token(line, f_token))
      return fail(error, 2, "counts line has fewer than two numbers");
    if (!to_int(v_token, vertex_count) || !to_int(f_token, face_count))
      return fail(error, 2, "count out of range");
    if (vertex_count < 0 || face_count < 0) return fail(error, 2, "negative count");
  }
  // Nothing is reserved beyond what the file holds.
  if (count_lines(cursor.next, cursor.end) < static_cast<long long>(vertex_count) + face_count)
    return fail(error, 2, "fewer lines than the counts announce");

  // vertex lines
  mesh.positions.reserve(3 * static_cast<std::size_t>(vertex_count));
  for (int i = 0; i < vertex_count; ++i) {
    next_line(cursor, line);
    std::string_view x, y, z;
    if (!next_token(line, x) || !next_token(line, y) || !next_token(line, z))
      return fail(error, cursor.line_number, "vertex line has fewer than three numbers");
    mesh.positions.insert(mesh.positions.end(), {to_float(x), to_float(y), to_float(z)});
  }

  // face lines
  mesh.face_offsets.reserve(static_cast<std::size_t>(face_count) + 1);
  for (int f = 0; f < face_count; ++f) {
    next_line(cursor, line);
    int vert_count_in_face = 0;
    if (!next_token(line, token) || !to_int(token, vert_count_in_face))
      return fail(error, cursor.line_number, "face line has no corner count");
    if (vert_count_in_face < 3)
      return fail(error, cursor.line_number, "face has fewer than three corners");
    // Every corner takes at least two characters of the line.
    if (static_cast<std::size_t>(vert_count_in_face) > line.size() / 2 + 1)
      return fail(error, cursor.line_number, "face line has fewer indices than its count");
    if (static_cast<long long>(mesh.corners.size()) + vert_count_in_face > INT_MAX / 2)
      return fail(error, cursor.line_number, "more corners than a mesh holds");
    for (int k = 1; k <= vert_count_in_face; ++k) {
      int index = 0;
      if (!next_token(line, token))
        return fail(error, cursor.line_number, "face line has fewer indices than its count");
      if (!to_int(token, index) || index < 0 || index >= vertex_count)
        return fail(error, cursor.line_number, "corner index outside the vertex list");
      mesh.corners.push_back(index);
    }
    mesh.face_offsets.push_back(static_cast<int>(mesh.corners.size()));
  }

  // adjacency, in the order the pairs are first met
  build_vertex_maps(mesh);
  return true;
}

}  // namespace

std::optional<MeshArrays> parse_off_arrays(std::string_view text, OffReadError* error) {
  MeshArrays mesh;
  if (!parse(text, mesh, error)) return std::nullopt;
  return mesh;
}

std::optional<Model> parse_off(std::string_view text, OffReadError* error) {
  std::optional<MeshArrays> mesh = parse_off_arrays(text, error);
  if (!mesh) return std::nullopt;
  return model_from_arrays(std::move(*mesh));
}

namespace {

// The whole text of a regular file; anything else (missing file, directory,
// pipe, device) gives nothing and an error.
std::optional<std::string> read_text_file(const std::string& file_name, OffReadError* error) {
  // Non-blocking, so that a pipe named like a model cannot hang the reader.
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (error) *error = {0, std::strerror(errno)};
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    if (error) *error = {0, "not a regular file"};
    return std::nullopt;
  }
  std::string text;
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  bool read_failed = false;
  for (;;) {
    if (filled == text.size()) text.resize(text.size() + 65536);  // the file grew
    const ssize_t got = ::read(fd, &text[filled], text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_failed = true;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (read_failed) {
    if (error) *error = {0, "read error"};
    return std::nullopt;
  }
  text.resize(filled);
  return text;
}

}  // namespace

std::optional<MeshArrays> read_off_arrays(const std::string& file_name, OffReadError* error) {
  const std::optional<std::string> text = read_text_file(file_name, error);
  if (!text) return std::nullopt;
  return parse_off_arrays(*text, error);
}

std::optional<Model> read_off_file(const std::string& file_name, OffReadError* error) {
  std::optional<MeshArrays> mesh = read_off_arrays(file_name, error);
  if (!mesh) return std::nullopt;
  return model_from_arrays(std::move(*mesh));
}

Model load_model(const std::string& file_name) {
  if (std::optional<Model> model = read_off_file(file_name)) current_model = std::move(*model);
  return current_model;
}
