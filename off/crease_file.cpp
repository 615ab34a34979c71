/*
 * Turns lines of sharp edges and pinned corners into a Features and back into text. Reading
 * gathers the whole file in read_creases_file, then hands it to parse_creases, which splits it
 * into lines and words and stops at the first line that is no item. Writing builds the complete
 * text in format_creases before files::replace_file fetches it through put_string. No state is
 * kept between calls; failures come back as nullopt or false.
 */
#include "off/crease_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "files/replace_file.h"
#include "numbers/format_number.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of one line, the comment cut off.
std::vector<std::string_view> words_of(std::string_view line) {
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  // These are views into the caller's text, so they must not outlive it.
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && is_blank(line[at])) ++at;
    const std::size_t start = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    if (at > start) words.push_back(line.substr(start, at - start));
  }
  return words;
}

// A vertex index: digits only, within int.
bool parse_index(std::string_view word, int& index) {
  // Ten digits are enough for INT_MAX (2147483647) and keep the sum below well inside long long:
  // 9999999999 passes here and fails the INT_MAX test. Leading zeros count towards the ten.
  if (word.empty() || word.size() > 10) return false;
  long long value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > INT_MAX) return false;
  index = static_cast<int>(value);
  return true;
}

// A sharpness: "inf" or a number 0 or more that strtof reads whole.
bool parse_sharpness(std::string_view word, float& sharpness) {
  if (word == "inf") {
    sharpness = std::numeric_limits<float>::infinity();
    return true;
  }
  const std::string text(word);
  // strtof alone would skip leading white space and take a sign, "nan" or "infinity"; asking for a
  // digit or a point first keeps these out, so "-0" is refused too.
  if (text.empty() || !(text[0] == '.' || (text[0] >= '0' && text[0] <= '9'))) return false;
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(text.c_str(), &end);
  // "1.5x" stops short of the end and is refused, as is "1e99", which overflows a float.
  if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(value)) return false;
  sharpness = value;
  return true;
}

}  // namespace

std::optional<Features> parse_creases(std::string_view text, CreaseFileError* error,
                                      std::vector<long long>* item_lines) {
  Features features;
  std::vector<long long> edge_lines, corner_lines;
  long long line_number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // For a last line without a newline this goes one past the size, which ends the loop; a final
    // newline adds no extra empty line.
    at = end + 1;
    ++line_number;
    const std::vector<std::string_view> words = words_of(line);
    if (words.empty()) continue;
    auto refuse = [&](const std::string& reason) {
      if (error) *error = {line_number, reason};
      return std::nullopt;
    };
    if (words[0] == "corner") {
      int v = 0;
      if (words.size() != 2 || !parse_index(words[1], v)) return refuse("'corner' takes one vertex index");
      features.corners.push_back(v);
      corner_lines.push_back(line_number);
      continue;
    }
    // An edge of two words keeps the sharpness that SharpEdge starts with.
    SharpEdge edge;
    if (words.size() < 2 || words.size() > 3 || !parse_index(words[0], edge.a) || !parse_index(words[1], edge.b))
      return refuse("not an item: an edge is 'i j' or 'i j s' of vertex indices, a corner 'corner v'");
    if (words.size() == 3 && !parse_sharpness(words[2], edge.sharpness))
      return refuse("the sharpness '" + std::string(words[2]) + "' is no number 0 or more, nor inf");
    features.edges.push_back(edge);
    edge_lines.push_back(line_number);
  }
  if (item_lines) {
    *item_lines = edge_lines;
    item_lines->insert(item_lines->end(), corner_lines.begin(), corner_lines.end());
  }
  return features;
}

std::optional<Features> read_creases_file(const std::string& path, CreaseFileError* error,
                                          std::vector<long long>* item_lines, int& error_number) {
  // Stays 0 when the file was read but parse_creases refuses a line, which tells that case from a
  // system failure.
  error_number = 0;
  std::string text;
  // Non-blocking, so that a FIFO named as the side file is refused at once
  // rather than waited on for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat status {};
  bool read = fd >= 0 && ::fstat(fd, &status) == 0;
  bool system_words = true;  // strerror says why, else a phrase of ours
  if (read && !S_ISREG(status.st_mode)) {
    read = false;
    system_words = S_ISDIR(status.st_mode);
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
  }
  char buffer[65536];
  while (read) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read = false;
    // At the end of the file got is 0 and read stays true; after an error it is already false.
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // Saved before close, which may overwrite errno.
  const int cause = errno;
  if (fd >= 0) ::close(fd);
  if (!read) {
    error_number = cause;
    if (error) *error = {0, system_words ? std::strerror(cause) : "not a regular file"};
    return std::nullopt;
  }
  return parse_creases(text, error, item_lines);
}

std::string format_creases(const Features& features) {
  std::string text;
  for (const SharpEdge& edge : features.edges) {
    text += std::to_string(edge.a) + " " + std::to_string(edge.b);
    if (!std::isinf(edge.sharpness)) {
      text += ' ';
      text += numbers::exact_float_text(edge.sharpness);
    }
    text += '\n';
  }
  for (int v : features.corners) text += "corner " + std::to_string(v) + "\n";
  return text;
}

namespace {

// The text at `text` written into `fd`, or only counted with fd -1, as
// files::replace_file asks for it.
long long put_string(const void* text, int fd, std::string&) {
  const std::string& whole = *static_cast<const std::string*>(text);
  // With fd -1 the write is skipped and the size alone is returned; -1 reports a failed write.
  if (fd >= 0 && !files::write_all(fd, whole.data(), whole.size())) return -1;
  return static_cast<long long>(whole.size());
}

}  // namespace

bool write_creases_file(const Features& features, const std::string& path) {
  const std::string text = format_creases(features);
  return files::replace_file(path, {put_string, &text});
}
