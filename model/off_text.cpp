#include "model/off_text.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <locale.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace off_text {

namespace {

locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

float to_float(std::string_view token) {
  // Plain decimal tokens take the fast paths: scan_plain_decimal, then
  // from_chars, which rounds exactly as strtod does. Anything else (a leading
  // '+' beyond the first path, hex, inf, nan, out of range) goes to strtod
  // itself.
  double plain_value = 0.0;
  const char* const token_end = token.data() + token.size();
  if (scan_plain_decimal(token.data(), token_end, plain_value) == token_end) return static_cast<float>(plain_value);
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


namespace {

// Growing a buffer to `size` characters, keeping what it holds.
void grow(std::string& text, std::size_t size) { text.resize(size); }

void grow(TextBuffer& text, std::size_t size) {
  std::unique_ptr<char[]> bytes(new char[size]);  // not filled: the file is read into it
  if (text.size != 0) std::memcpy(bytes.get(), text.bytes.get(), std::min(text.size, size));
  text.bytes = std::move(bytes);
  text.size = size;
}

void shrink(std::string& text, std::size_t size) { text.resize(size); }
void shrink(TextBuffer& text, std::size_t size) { text.size = size; }

char* data(std::string& text) { return &text[0]; }
char* data(TextBuffer& text) { return text.bytes.get(); }
std::size_t size(const std::string& text) { return text.size(); }
std::size_t size(const TextBuffer& text) { return text.size; }

template <class Text>
std::optional<Text> read_regular_file(const std::string& file_name, OffReadError* error) {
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
  // One character more than the file holds, so that the read that finds its
  // end needs no larger buffer (and no copy) unless the file grew.
  Text text;
  grow(text, static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  bool read_failed = false;
  for (;;) {
    if (filled == size(text)) grow(text, size(text) + 65536);  // the file grew
    const ssize_t got = ::read(fd, data(text) + filled, size(text) - filled);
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
  shrink(text, filled);
  return text;
}

}  // namespace

std::optional<std::string> read_text_file(const std::string& file_name, OffReadError* error) {
  return read_regular_file<std::string>(file_name, error);
}

std::optional<TextBuffer> read_text_buffer(const std::string& file_name, OffReadError* error) {
  return read_regular_file<TextBuffer>(file_name, error);
}

}  // namespace off_text
