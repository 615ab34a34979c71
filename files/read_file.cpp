#include "files/read_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// Fills `reason`, when given; returns false.
bool fail(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
  return false;
}

}  // namespace

namespace {

// Growing a buffer to `size` characters, keeping what it holds; gives the
// number of characters copied to make room.
std::size_t grow(std::string& text, std::size_t size) {
  const char* const before = text.data();
  const std::size_t held = text.size();
  text.resize(size);
  return text.data() == before ? 0 : held;
}

std::size_t grow(TextBuffer& text, std::size_t size) {
  sqrt2::array<char> bytes;
  bytes.resize(size);  // not filled: the file is read into it
  const std::size_t held = std::min(text.size, size);
  if (held != 0) std::memcpy(bytes.data(), text.bytes.data(), held);
  text.bytes = std::move(bytes);
  text.size = size;
  return held;
}

void shrink(std::string& text, std::size_t size) { text.resize(size); }
void shrink(TextBuffer& text, std::size_t size) { text.size = size; }

char* data(std::string& text) { return &text[0]; }
char* data(TextBuffer& text) { return text.bytes.data(); }
std::size_t size(const std::string& text) { return text.size(); }
std::size_t size(const TextBuffer& text) { return text.size; }

// The rest of the regular file open at `fd`, `file_size` characters as it was
// found, read whole; `copied` adds up the characters copied in growing.
template <class Text>
std::optional<Text> read_open_file(int fd, off_t file_size, std::string* reason, std::size_t& copied) {
  // One character more than the file holds, so that the read that finds its
  // end needs no larger buffer (and no copy) unless the file grew.
  Text text;
  grow(text, static_cast<std::size_t>(file_size) + 1);
  std::size_t filled = 0;
  bool read_failed = false;
  for (;;) {
    // The file grew: the buffer grows by half its size, so that a file that
    // grows while it is read is copied about twice in all, not once per read.
    if (filled == size(text)) copied += grow(text, size(text) + std::max<std::size_t>(65536, size(text) / 2));
    const ssize_t got = ::read(fd, data(text) + filled, size(text) - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_failed = true;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (read_failed) {
    fail(reason, "read error");
    return std::nullopt;
  }
  shrink(text, filled);
  return text;
}

template <class Text>
std::optional<Text> read_regular_file(const std::string& file_name, std::string* reason) {
  // Non-blocking, so that a pipe named like a model cannot hang the reader.
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    fail(reason, std::strerror(errno));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    fail(reason, "not a regular file");
    return std::nullopt;
  }
  std::size_t copied = 0;
  std::optional<Text> text = read_open_file<Text>(fd, info.st_size, reason, copied);
  ::close(fd);
  return text;
}

}  // namespace

std::optional<TextBuffer> read_text_buffer(const std::string& file_name, std::string* reason) {
  return read_regular_file<TextBuffer>(file_name, reason);
}

std::optional<TextBuffer> read_open_text_buffer(int fd, long long file_size, std::string* reason,
                                                std::size_t* copied) {
  std::size_t copies = 0;
  std::optional<TextBuffer> text = read_open_file<TextBuffer>(fd, static_cast<off_t>(file_size), reason, copies);
  if (copied) *copied = copies;
  return text;
}

namespace {

// An input opened for reading: "-" is standard input, anything else a file
// by name. A file by name that is neither a regular file nor a pipe or FIFO
// (a folder, a device, a socket) is not opened: "not a regular file".
struct OpenInput {
  int fd = -1;           // -1: not opened, and `reason` says why
  bool regular = false;  // a regular file, `size` characters when opened
  long long size = 0;
};

// Closes what open_input opened; standard input stays open.
void close_input(const OpenInput& input);

// A FIFO by name is opened as `cat` opens it, waiting for a writer; anything
// else without blocking.
OpenInput open_input(const std::string& file_name, std::string* reason) {
  OpenInput input;
  struct stat info {};
  if (file_name == "-") {
    if (::fstat(STDIN_FILENO, &info) != 0) {
      fail(reason, std::strerror(errno));
      return input;
    }
    input.fd = STDIN_FILENO;
  } else {
    // A FIFO gives its text once a writer has opened it, as `cat` reads it;
    // anything else is opened without blocking and looked at first.
    const bool fifo = ::stat(file_name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
    input.fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_NONBLOCK));
    if (input.fd < 0) {
      fail(reason, std::strerror(errno));
      return input;
    }
    if (::fstat(input.fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode))) {
      close_input(input);
      input.fd = -1;
      fail(reason, "not a regular file");
      return input;
    }
  }
  input.regular = S_ISREG(info.st_mode);
  input.size = static_cast<long long>(info.st_size);
  // A stream is read waiting for its text (one that was no FIFO when looked
  // at was opened without blocking).
  const int flags = ::fcntl(input.fd, F_GETFL);
  if (!input.regular && flags >= 0 && (flags & O_NONBLOCK) != 0 && file_name != "-")
    ::fcntl(input.fd, F_SETFL, flags & ~O_NONBLOCK);
  return input;
}

void close_input(const OpenInput& input) {
  if (input.fd >= 0 && input.fd != STDIN_FILENO) ::close(input.fd);
}

// Appends what the stream `fd` holds next to `text` (one read, waiting for
// it), keeping `text` at most `limit` characters long; `ended` is set at the
// stream's end, and also when `text` is already `limit` long. False, with
// errno set, when the read fails.
bool read_stream_more(int fd, std::string& text, std::size_t limit, bool& ended) {
  ended = text.size() >= limit;
  if (ended) return true;
  const std::size_t filled = text.size();
  // A read takes at most a few pipe buffers; the room for them grows in steps
  // that double, so that a long stream is copied a few times only.
  const std::size_t room = std::min<std::size_t>(limit - filled, 1 << 18);
  if (text.capacity() < filled + room) text.reserve(std::min(limit, std::max(2 * text.capacity(), filled + room)));
  text.resize(filled + room);
  for (;;) {
    const ssize_t got = ::read(fd, &text[filled], room);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // standard input left non-blocking by whoever started us
      pollfd ready{fd, POLLIN, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    const int cause = errno;
    text.resize(filled + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    errno = cause;
    if (got < 0) return false;
    ended = got == 0;
    return true;
  }
}

// A number of bytes as a refusal names it.
std::string bytes_text(std::size_t bytes) {
  char text[64];
  if (bytes >= 1000000)
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
  else if (bytes >= 1000)
    std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
  else
    std::snprintf(text, sizeof text, "%zu bytes", bytes);
  return text;
}

// A stream: its first lines as far as its header, and only when the header
// is one the reader reads, the rest; the whole at most `cap` characters.
std::optional<std::string> read_stream(int fd, StreamJudge judge, void* context, std::size_t cap, std::string* reason) {
  const std::size_t limit = cap == SIZE_MAX ? cap : cap + 1;
  std::string text;
  bool ended = false;
  auto read_more = [&] {
    if (!read_stream_more(fd, text, limit, ended))
      return fail(reason, std::string("read error: ") + std::strerror(errno));
    if (text.size() > cap)
      return fail(reason, "the stream is larger than the " + bytes_text(cap) + " this run can hold");
    return true;
  };
  StreamVerdict verdict = StreamVerdict::undecided;
  PassedLines passed;
  while (verdict == StreamVerdict::undecided) {
    if (!read_more()) return std::nullopt;
    verdict = judge(text, ended, passed, context);
  }
  if (verdict == StreamVerdict::refused) return std::nullopt;
  while (!ended)
    if (!read_more()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> read_whole_input(const std::string& file_name, StreamJudge judge, void* context,
                                            std::size_t stream_cap, std::string* reason) {
  const OpenInput input = open_input(file_name, reason);
  if (input.fd < 0) return std::nullopt;
  std::size_t copied = 0;
  std::optional<std::string> text =
      input.regular ? read_open_file<std::string>(input.fd, static_cast<off_t>(input.size), reason, copied)
                    : read_stream(input.fd, judge, context, stream_cap, reason);
  close_input(input);
  return text;
}

}  // namespace files
