#include "model/off_reader.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <unordered_set>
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

// Neighbour lists of all vertices in one array: the list of v has room for
// twice v's corner uses from slot start[v] on.
struct DenseLists {
  const std::vector<std::size_t>& start;  // shared by the direct and non-direct lists
  std::vector<int> length;
  std::vector<int> slots;
  // Pairs (owner, partner) of the lists longer than a linear search should
  // walk, so that a vertex of huge valence costs no more than others.
  std::unordered_set<std::uint64_t> long_list_pairs;
};

constexpr int linear_search_limit = 16;

std::uint64_t pair_key(int owner, int partner) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(owner)) << 32) |
         static_cast<std::uint32_t>(partner);
}

bool in_list(const DenseLists& lists, int owner, int partner) {
  const int length = lists.length[static_cast<std::size_t>(owner)];
  if (length > linear_search_limit) return lists.long_list_pairs.count(pair_key(owner, partner)) != 0;
  const int* list = lists.slots.data() + lists.start[static_cast<std::size_t>(owner)];
  for (int i = 0; i < length; ++i) {
    if (list[i] == partner) return true;
  }
  return false;
}

void append(DenseLists& lists, int owner, int partner) {
  const auto v = static_cast<std::size_t>(owner);
  int* list = lists.slots.data() + lists.start[v];
  list[lists.length[v]++] = partner;
  if (lists.length[v] == linear_search_limit + 1) {
    for (int i = 0; i <= linear_search_limit; ++i) lists.long_list_pairs.insert(pair_key(owner, list[i]));
  } else if (lists.length[v] > linear_search_limit + 1) {
    lists.long_list_pairs.insert(pair_key(owner, partner));
  }
}

// Links a and b: if b is not in the list of a, append b to a's list and then
// a to b's list; otherwise change nothing.
void link(DenseLists& lists, int a, int b) {
  if (in_list(lists, a, b)) return;
  append(lists, a, b);
  append(lists, b, a);
}

void to_map(const DenseLists& lists, const std::vector<int>& corner_uses,
            std::map<int, std::vector<int>>& map) {
  for (std::size_t v = 0; v < corner_uses.size(); ++v) {
    if (corner_uses[v] == 0) continue;
    const int* first = lists.slots.data() + lists.start[v];
    map.emplace_hint(map.end(), static_cast<int>(v), std::vector<int>(first, first + lists.length[v]));
  }
}

// Fills `model`, which starts empty.
bool parse(std::string_view text, Model& model, OffReadError* error) {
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
  std::vector<std::vector<float>> vertices;
  vertices.reserve(static_cast<std::size_t>(vertex_count));
  for (int i = 0; i < vertex_count; ++i) {
    next_line(cursor, line);
    std::string_view x, y, z;
    if (!next_token(line, x) || !next_token(line, y) || !next_token(line, z))
      return fail(error, cursor.line_number, "vertex line has fewer than three numbers");
    vertices.push_back({to_float(x), to_float(y), to_float(z)});
  }

  // face lines
  std::vector<std::vector<int>> faces;
  faces.reserve(static_cast<std::size_t>(face_count));
  std::vector<int> corner_uses(static_cast<std::size_t>(vertex_count), 0);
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
    std::vector<int> current_face;
    current_face.reserve(static_cast<std::size_t>(vert_count_in_face) + 1);
    current_face.push_back(vert_count_in_face);
    for (int k = 1; k <= vert_count_in_face; ++k) {
      int index = 0;
      if (!next_token(line, token))
        return fail(error, cursor.line_number, "face line has fewer indices than its count");
      if (!to_int(token, index) || index < 0 || index >= vertex_count)
        return fail(error, cursor.line_number, "corner index outside the vertex list");
      current_face.push_back(index);
      ++corner_uses[static_cast<std::size_t>(index)];
    }
    faces.push_back(std::move(current_face));
  }

  // adjacency, gathered densely in the order the pairs are first met
  // Each corner of a face adds at most one entry to its own list and one to
  // the list of a partner, so twice a vertex's corner uses bounds its lists.
  std::vector<std::size_t> start(corner_uses.size());
  std::size_t room = 0;
  for (std::size_t v = 0; v < corner_uses.size(); ++v) {
    start[v] = room;
    room += 2 * static_cast<std::size_t>(corner_uses[v]);
  }
  DenseLists direct{start, std::vector<int>(corner_uses.size(), 0), std::vector<int>(room), {}};
  DenseLists non_direct{start, std::vector<int>(corner_uses.size(), 0), std::vector<int>(room), {}};

  // faces_for_vertex has one entry per corner use: its lists get their final
  // size at once and are filled in face order.
  std::vector<int*> next_face_slot(corner_uses.size(), nullptr);
  for (std::size_t v = 0; v < corner_uses.size(); ++v) {
    if (corner_uses[v] == 0) continue;
    auto entry = model.faces_for_vertex.emplace_hint(
        model.faces_for_vertex.end(), static_cast<int>(v),
        std::vector<int>(static_cast<std::size_t>(corner_uses[v])));
    next_face_slot[v] = entry->second.data();
  }

  for (int f = 0; f < face_count; ++f) {
    const std::vector<int>& face = faces[static_cast<std::size_t>(f)];
    const int n = face[0];
    for (int k = 1; k <= n; ++k) {
      const int current_vertex_index = face[static_cast<std::size_t>(k)];
      const int next_vertex_index = face[static_cast<std::size_t>(k == n ? 1 : k + 1)];
      const int second_next_vertex_index =
          face[static_cast<std::size_t>(k == n ? 2 : k == n - 1 ? 1 : k + 2)];
      link(direct, current_vertex_index, next_vertex_index);
      link(non_direct, current_vertex_index, second_next_vertex_index);
      *next_face_slot[static_cast<std::size_t>(current_vertex_index)]++ = f;
    }
  }

  model.vertices = std::move(vertices);
  model.faces = std::move(faces);
  to_map(direct, corner_uses, model.direct_neighbours_for_vertex);
  to_map(non_direct, corner_uses, model.non_direct_neighbours_for_vertex);
  return true;
}

}  // namespace

std::optional<Model> parse_off(std::string_view text, OffReadError* error) {
  Model model;
  if (!parse(text, model, error)) return std::nullopt;
  return model;
}

std::optional<Model> read_off_file(const std::string& file_name, OffReadError* error) {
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
  return parse_off(text, error);
}

Model load_model(const std::string& file_name) {
  if (std::optional<Model> model = read_off_file(file_name)) current_model = std::move(*model);
  return current_model;
}
